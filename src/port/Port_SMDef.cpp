#include "Port_SMDef.h"

#include <cstdio>

#include "PortLink.h"

namespace portlink {

namespace {

// The one port link of this process.
PortLink Link;

}  // namespace

bool InitPortNamed(const std::string& prefix, DWORD answerTimeoutMs, std::FILE* messages) {
  // The process is port-bench's own: it may move itself off its host's CPU.
  Link.MayMoveOffHostsCpu(true);
  if (Link.Open(prefix, answerTimeoutMs)) return true;
  std::fputs(kEventsNotHadMessage, messages);
  std::fflush(messages);
  return false;
}

bool InitPort() { return InitPortNamed(kDefaultPortPrefix); }

DWORD PortEventError() { return Link.EventError(); }

bool ClosePort() {
  Link.Close();
  return true;
}

void WritePort(std::uint16_t address, std::uint8_t value) { Link.Write(address, value); }

std::uint8_t ReadPort(std::uint16_t address) { return Link.Read(address); }

void ObservePortTurns(TurnObserver* observer) { Link.ObserveTurns(observer); }

PlacementCounts PortPlacement() { return Link.Placement(); }

void ObservePortWaits(WaitObserver* observer) { Link.ObserveWaits(observer); }

}  // namespace portlink
