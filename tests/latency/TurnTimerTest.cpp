// Each access timed once, from its turn to the next, and a pause between spans no access's.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "AccessClock.h"
#include "LatencyHistogram.h"
#include "TurnTimer.h"

namespace portlink {

namespace {

using std::chrono::milliseconds;

TEST(TurnTimerTest, EachTurnOfASpanIsTimedOnceAndThePauseAfterItIsNot) {
  const AccessClock clock;
  const auto histogram = std::make_unique<LatencyHistogram>();
  TurnTimer timer(clock, *histogram);

  timer.EndSpan();  // no turn yet: nothing to time
  EXPECT_EQ(histogram->Count(), 0u);

  const auto turn = [&] {
    timer.TurnBegins();
    timer.TurnHandedOver();
  };
  for (int access = 0; access < 3; ++access) turn();
  timer.EndSpan();
  EXPECT_EQ(histogram->Count(), 3u);
  timer.EndSpan();  // ended already
  EXPECT_EQ(histogram->Count(), 3u);

  // A progress text between two spans: the first turn after it times nothing before it.
  std::this_thread::sleep_for(milliseconds(1000));
  turn();
  std::this_thread::sleep_for(milliseconds(20));  // this access's own round trip
  turn();
  timer.EndSpan();
  EXPECT_EQ(histogram->Count(), 5u);
  EXPECT_GE(histogram->MaxNs(), 20'000'000u);
  EXPECT_LT(histogram->MaxNs(), 1'000'000'000u) << "the pause between spans was timed";
}

// A host woken on the program's CPU runs before the program goes on, and may serve the
// access meanwhile: that time is the access's, though it lies before the hand-over ends.
TEST(TurnTimerTest, AnAccessIsTimedFromBeforeItsHandOver) {
  const AccessClock clock;
  const auto histogram = std::make_unique<LatencyHistogram>();
  TurnTimer timer(clock, *histogram);
  timer.TurnBegins();
  std::this_thread::sleep_for(milliseconds(20));  // the host, served first
  timer.TurnHandedOver();
  timer.EndSpan();
  ASSERT_EQ(histogram->Count(), 1u);
  EXPECT_GE(histogram->MaxNs(), 20'000'000u);
}

}  // namespace

}  // namespace portlink
