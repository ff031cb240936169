/*
 * Gives both sides of a link the same object names, and gets each event by opening it or else
 * creating it, so neither side has to start first.
 */
#include "PortObjects.h"

#include <utility>

namespace portlink {

std::string PortObjectName(const std::string& prefix, const char* suffix) {
  // "Port1" with kRegionSuffix gives "Port1SMPort_v1_1_SharedMemory".
  return prefix + kLinkVersion + suffix;
}

HANDLE OpenOrCreateEvent(const std::string& name) {
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
  // Should another process create the event between the two calls, this returns a handle to that
  // same event; on failure, the last error is this call's.
  if (event == nullptr) event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  return event;
}

PortObjects CreatePortObjects(const std::string& prefix) {
  // Each code is taken at once: the calls after a failure set the last error again.
  DWORD eventError = ERROR_SUCCESS;
  THandledObject programEvent(OpenOrCreateEvent(PortObjectName(prefix, kProgramEventSuffix)));
  if (!programEvent.IsValid()) eventError = GetLastError();
  THandledObject hostEvent(OpenOrCreateEvent(PortObjectName(prefix, kHostEventSuffix)));
  if (!hostEvent.IsValid() && eventError == ERROR_SUCCESS) eventError = GetLastError();
  TSharedMem region(PortObjectName(prefix, kRegionSuffix), kRegionSize);
  return PortObjects{std::move(programEvent), std::move(hostEvent), std::move(region), eventError};
}

}  // namespace portlink
