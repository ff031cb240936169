// The program's one port link of this process: InitPort, the accesses and ClosePort.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "PortObjects.h"
#include "TurnObserver.h"
#include "WaitObserver.h"
#include "WaitPolicy.h"

namespace portlink {

// This process's one link, for the program. InitPortNamed makes it ready, or writes
// "Could not to create events..." and returns false when an event could not be had (what
// was had stays held until ClosePort).
// Each access waits up to `answerTimeoutMs` for the host's answer.
// The message goes to `messages` (standard output unless the program's output is its
// results alone).
bool InitPortNamed(const std::string& prefix, DWORD answerTimeoutMs = kAnswerTimeoutMs,
                   std::FILE* messages = stdout);
// That message, with its line end: whatever else opens a link for the program says it too.
inline constexpr const char* kEventsNotHadMessage = "Could not to create events...\r\n";
bool InitPort();
// After an InitPort that returned false: the last-error code of the event that failed.
DWORD PortEventError();
// Lets go of the link's objects. Always true.
bool ClosePort();

// One access each, after a successful InitPort (before it, they raise Exception). An
// address whose low byte is not 0x78, 0x79 or 0x7A raises Exception "Unknown port address
// :(((" before the host is woken; a host that does not answer in time, or a failed wake
// or wait, raises Exception too.
void WritePort(std::uint16_t address, std::uint8_t value);
std::uint8_t ReadPort(std::uint16_t address);

// Tells `observer` of every access's turn on the link from now on, as it begins and as the
// host is woken (nullptr: no one).
void ObservePortTurns(TurnObserver* observer);

// Where this program and its host ran, over the link's sampled turns since the process
// started (a phase's: the difference of the counts before and after it).
PlacementCounts PortPlacement();

// Tells `observer` of every slice of an access's wait without an answer (nullptr: no one).
void ObservePortWaits(WaitObserver* observer);

}  // namespace portlink
