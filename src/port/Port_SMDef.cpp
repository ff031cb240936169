#include "Port_SMDef.h"

#include <cstdio>

#include "PortLink.h"

namespace {

// The one port link of this process.
PortLink Link;

}  // namespace

std::string PortObjectName(const std::string& prefix, const char* suffix) {
  return prefix + kLinkVersion + suffix;
}

HANDLE OpenOrCreateEvent(const std::string& name) {
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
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

bool InitPortNamed(const std::string& prefix, DWORD answerTimeoutMs, std::FILE* messages) {
  if (Link.Open(prefix, answerTimeoutMs)) return true;
  std::fputs("Could not to create events...\r\n", messages);
  std::fflush(messages);
  return false;
}

bool InitPort() { return InitPortNamed(kDefaultPortPrefix); }

bool ClosePort() {
  Link.Close();
  return true;
}

void WritePort(std::uint16_t address, std::uint8_t value) { Link.Write(address, value); }

std::uint8_t ReadPort(std::uint16_t address) { return Link.Read(address); }
