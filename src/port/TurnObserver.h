// Told of each of the program's turns as the host is woken for it, before the wait for
// the answer: what it does then overlaps the host's work instead of adding to the turn.
#pragma once

namespace portlink {

class TurnObserver {
 public:
  virtual void TurnHandedOver() noexcept = 0;

 protected:
  TurnObserver() = default;
  TurnObserver(const TurnObserver&) = default;
  TurnObserver& operator=(const TurnObserver&) = default;
  ~TurnObserver() = default;
};

}  // namespace portlink
