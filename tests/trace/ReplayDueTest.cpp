// When a replay makes each access: the trace's time over the speed, from the loop's start,
// and never a time the clock cannot count wrapped into one that has passed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "ReplayRun.h"
#include "TraceAccess.h"

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

TEST(ReplayDue, AnAccessIsDueAtItsTraceTimeOverTheSpeedOrNever) {
  const Clock::time_point start{std::chrono::hours(1000)};
  constexpr Clock::time_point kNever = Clock::time_point::max();
  const struct {
    std::uint64_t traceNs;
    double speed;
    Clock::time_point due;
  } cases[] = {
      {0, 1e-6, start},
      {1'000'000'000, 1, start + nanoseconds(1'000'000'000)},
      {1'000'000'000, 2, start + nanoseconds(500'000'000)},
      // Speeds of binary fractions, whose quotients are exact.
      {1'000'000'000, 0x1p-19, start + nanoseconds(1'000'000'000LL << 19)},
      {kMaxTraceNs, 1e6, start + nanoseconds(static_cast<std::int64_t>(kMaxTraceNs / 1'000'000))},
      {kMaxTraceNs, 0x1p-12, start + nanoseconds(static_cast<std::int64_t>(kMaxTraceNs << 12))},
      // More than 2^62 ns (146 years) away, as a week is at the smallest speeds: never.
      {kMaxTraceNs, 0x1p-13, kNever},
      {kMaxTraceNs, 5e-5, kNever},
      {kMaxTraceNs, 1e-6, kNever},
  };
  for (const auto& access : cases) {
    SCOPED_TRACE(std::to_string(access.traceNs) + " ns at " + std::to_string(access.speed));
    EXPECT_EQ(ReplayDue(start, access.traceNs, access.speed), access.due);
  }
}

TEST(ReplayDue, LaterInTheTraceIsNeverDueEarlier) {
  const Clock::time_point start = Clock::now();
  for (const double speed : {1e-6, 3e-6, 1e-5, 1e-3, 1.0, 1e6}) {
    SCOPED_TRACE(speed);
    Clock::time_point before = start;
    for (std::uint64_t ns = 1; ns <= kMaxTraceNs; ns = ns * 3 + 1) {
      const Clock::time_point due = ReplayDue(start, ns, speed);
      EXPECT_GE(due, before) << ns;
      before = due;
    }
    EXPECT_GE(ReplayDue(start, kMaxTraceNs, speed), before);
  }
}

}  // namespace

}  // namespace portlink
