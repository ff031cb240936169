// Told of each of the program's turns twice: as it begins, before the host can see it,
// and once the host is woken for it, before the wait for the answer. What is done at the
// begin adds to the turn; what is done after the wake-up overlaps the host's work.
#pragma once

namespace portlink {

class TurnObserver {
 public:
  virtual void TurnBegins() noexcept = 0;
  virtual void TurnHandedOver() noexcept = 0;

 protected:
  TurnObserver() = default;
  TurnObserver(const TurnObserver&) = default;
  TurnObserver& operator=(const TurnObserver&) = default;
  ~TurnObserver() = default;
};

}  // namespace portlink
