// The one timing of an access, for every kind of run (the phases, --check, --replay):
// each access is timed by the AccessClock from its turn to the next one's. The clock is
// read as the turn begins, before the host can see it (a host woken on the program's CPU
// may serve the access before the program goes on), and the reading is recorded once the
// host is woken, overlapping its answer. A span of turns ends where the time after an
// access is no access's (before a progress text, at a phase's end, after each access of a
// check or a replay, whose work between two accesses is their own): the last access of
// the span is timed from its turn to then. No call allocates, formats or locks: a reading
// of the clock (its counter, or the monotonic clock through the vDSO), or a histogram's
// count.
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

  // Before the hand-over: a host woken on this CPU may run, and even answer, before the
  // waker goes on.
  void TurnBegins() noexcept override { turnBegan_ = clock_.Now(); }
  void TurnHandedOver() noexcept override {
    if (spanOpen_) histogram_.Record(clock_.Nanoseconds(turnBegan_ - lastTurn_));
    lastTurn_ = turnBegan_;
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
  std::uint64_t turnBegan_ = 0;
  std::uint64_t lastTurn_ = 0;
  bool spanOpen_ = false;
};

}  // namespace portlink
