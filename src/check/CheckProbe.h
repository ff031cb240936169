// The check's own hold on a link: the program's side (PortLink) for the accesses, and
// handles of its own to the link's objects for what only a check looks at: the record as
// the host's answer left it, a mark left in ReadValue before a read, and an answer that
// comes with no access waiting for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "PortLink.h"
#include "PortObjects.h"
#include "TurnObserver.h"
#include "WaitObserver.h"

namespace portlink {

class CheckProbe {
 public:
  // Tells `observer` of the accesses' waits, as PortLink::ObserveWaits does.
  explicit CheckProbe(WaitObserver* observer) { link_.ObserveWaits(observer); }
  // Tells `observer` of every access's turn, as PortLink::ObserveTurns does.
  void ObserveTurns(TurnObserver* observer) { link_.ObserveTurns(observer); }

  // Opens the link as PortLink::Open does: false when one of the link's events could not
  // be had (EventError gives its code); raises Exception where the region, or the probe's
  // own handles, cannot be had.
  bool Open(const std::string& prefix, DWORD answerTimeoutMs);
  DWORD EventError() const { return link_.EventError(); }
  void Close();

  void Write(std::uint16_t address, std::uint8_t value) { link_.Write(address, value); }
  // A read whose ReadValue holds `mark` before the host is woken, so that an answer
  // without a value of the host's shows.
  std::uint8_t Read(std::uint16_t address, std::uint8_t mark);

  // The record as the last answer left it.
  const PortExchange& Record() const { return *view_; }
  // Whether an answer comes within `waitMs` while no access waits for one; takes it.
  bool AnswerArrivesUnasked(DWORD waitMs);

 private:
  PortLink link_;
  std::optional<PortObjects> objects_;
  PortExchange* view_ = nullptr;
};

}  // namespace portlink
