#include "Port_SMDef.h"

#include <cstdio>

#include "Exception.h"

namespace {

// The one port link of this process.
struct PortLink {
  std::unique_ptr<THandledObject> ProgramEvent;
  std::unique_ptr<THandledObject> HostEvent;
  std::unique_ptr<TSharedMem> PortRegion;
  PortExchange* PortView = nullptr;
};
PortLink Link;

std::uint8_t PortIndexOf(std::uint16_t address) {
  return static_cast<std::uint8_t>(address - kDataPort);
}

[[noreturn]] void RaiseWithCode(const char* what, DWORD error) {
  throw Exception(std::string(what) + " (" + std::to_string(static_cast<std::int32_t>(error)) + ")");
}

// The program's half of one turn: wake the host, sleep until it answers.
void TakeTurn(PortExchange& record) {
  record.Span = static_cast<std::int64_t>(SpanFactor) * SpanUnit;
  if (!SetEvent(Link.HostEvent->Handle())) RaiseWithCode("Waking the port host failed", GetLastError());
  switch (WaitForSingleObject(Link.ProgramEvent->Handle(), kAnswerTimeoutMs)) {
    case WAIT_OBJECT_0:
      return;
    case WAIT_TIMEOUT:
      throw Exception("The port host did not answer within " + std::to_string(kAnswerTimeoutMs) +
                      " ms");
    default:
      RaiseWithCode("Waiting for the port host failed", GetLastError());
  }
}

void CheckPortIndex(const PortExchange& record) {
  if (record.PortIndex > 2) throw Exception("Unknown port address :(((");
}

}  // namespace

std::string PortObjectName(const std::string& prefix, const char* suffix) {
  return prefix + kLinkVersion + suffix;
}

HANDLE OpenOrCreateEvent(const std::string& name) {
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
  if (event == nullptr) event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  return event;
}

bool CreatePortObjects(const std::string& prefix, std::unique_ptr<THandledObject>& programEvent,
                       std::unique_ptr<THandledObject>& hostEvent,
                       std::unique_ptr<TSharedMem>& region) {
  programEvent = std::make_unique<THandledObject>(
      OpenOrCreateEvent(PortObjectName(prefix, kProgramEventSuffix)));
  hostEvent =
      std::make_unique<THandledObject>(OpenOrCreateEvent(PortObjectName(prefix, kHostEventSuffix)));
  region = std::make_unique<TSharedMem>(PortObjectName(prefix, kRegionSuffix), kRegionSize);
  return programEvent->Handle() != nullptr && hostEvent->Handle() != nullptr;
}

bool InitPortNamed(const std::string& prefix) {
  const bool ready = CreatePortObjects(prefix, Link.ProgramEvent, Link.HostEvent, Link.PortRegion);
  if (ready) {
    Link.PortView = static_cast<PortExchange*>(Link.PortRegion->FileView());
    // A program that was stopped in the middle of an access leaves the host's answer to
    // it pending on the program event. Taken for the answer to our first access, it would
    // put every later answer one access behind.
    WaitForSingleObject(Link.ProgramEvent->Handle(), 0);
  } else {
    std::fputs("Could not to create events...\r\n", stdout);
    std::fflush(stdout);
  }
  return ready;
}

bool InitPort() { return InitPortNamed(kDefaultPortPrefix); }

bool ClosePort() {
  Link.ProgramEvent.reset();
  Link.HostEvent.reset();
  Link.PortRegion.reset();
  Link.PortView = nullptr;
  return true;
}

void WritePort(std::uint16_t address, std::uint8_t value) {
  PortExchange& record = *Link.PortView;
  record.Direction = kDirectionWrite;
  record.WriteValue = value;
  record.PortIndex = PortIndexOf(address);
  CheckPortIndex(record);
  TakeTurn(record);
}

std::uint8_t ReadPort(std::uint16_t address) {
  PortExchange& record = *Link.PortView;
  record.Direction = kDirectionRead;
  record.PortIndex = PortIndexOf(address);
  CheckPortIndex(record);
  TakeTurn(record);
  return record.ReadValue;
}
