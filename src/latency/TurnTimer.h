// The one timing of an access, for every kind of run (the phases, --check, --replay):
// each access is timed by the AccessClock from its turn to the next one's, reading the
// clock as the host is woken, so that the reading and its recording overlap the host's
// answer instead of adding to the round trip, as they would taken after the answer. A
// span of turns ends where the time after an access is no access's (before a progress
// text, at a phase's end, after each access of a check or a replay, whose work between
// two accesses is their own): the last access of the span is timed from its turn to then.
// Neither call allocates, formats or locks: a reading of the clock (its counter, or the
// monotonic clock through the vDSO) and a histogram's count each.
#pragma once

#include <cstdint>

#include "AccessClock.h"
#include "LatencyHistogram.h"
#include "TurnObserver.h"

namespace portlink {

class TurnTimer final : public TurnObserver {
 public:
  // Records into `*histogram`, which the caller may empty between spans.
  TurnTimer(const AccessClock& clock, LatencyHistogram& histogram)
      : clock_(clock), histogram_(histogram) {}

  void TurnHandedOver() noexcept override {
    const std::uint64_t now = clock_.Now();
    if (spanOpen_) histogram_.Record(clock_.Nanoseconds(now - lastTurn_));
    lastTurn_ = now;
    spanOpen_ = true;
  }

  // The access of the last turn is answered, and what follows is no access's.
  void EndSpan() {
    if (!spanOpen_) return;
    histogram_.Record(clock_.Nanoseconds(clock_.Now() - lastTurn_));
    spanOpen_ = false;
  }

 private:
  const AccessClock& clock_;
  LatencyHistogram& histogram_;
  std::uint64_t lastTurn_ = 0;
  bool spanOpen_ = false;
};

}  // namespace portlink
