// Observers of the process's one link, each told while it lives: an error that ends the
// work leaves the link no observer that is gone.
#pragma once

#include "Port_SMDef.h"

namespace portlink {

class ObservedTurns {
 public:
  explicit ObservedTurns(TurnObserver* observer) { ObservePortTurns(observer); }
  ObservedTurns(const ObservedTurns&) = delete;
  ObservedTurns& operator=(const ObservedTurns&) = delete;
  ~ObservedTurns() { ObservePortTurns(nullptr); }
};

class ObservedWaits {
 public:
  explicit ObservedWaits(WaitObserver* observer) { ObservePortWaits(observer); }
  ObservedWaits(const ObservedWaits&) = delete;
  ObservedWaits& operator=(const ObservedWaits&) = delete;
  ~ObservedWaits() { ObservePortWaits(nullptr); }
};

}  // namespace portlink
