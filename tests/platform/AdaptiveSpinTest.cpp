// When a waiter spins before it sleeps.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AdaptiveSpin.h"

namespace portlink {

namespace {

// The waits that spin among the next `waits`, as 1 (spins) and 0 (skips).
std::vector<int> SpinsOfNext(AdaptiveSpin& spin, int waits) {
  std::vector<int> spins(static_cast<std::size_t>(waits));
  for (int& spinsThisWait : spins) spinsThisWait = spin.ShouldSpin() ? 1 : 0;
  return spins;
}

// The first wait meets a peer that was not waiting yet (a host asleep since its start);
// missing it must not keep the second wait from spinning.
TEST(AdaptiveSpinTest, FirstMissSkipsNoWait) {
  AdaptiveSpin spin;
  ASSERT_TRUE(spin.ShouldSpin());
  spin.Wasted();
  EXPECT_TRUE(spin.ShouldSpin());
}

TEST(AdaptiveSpinTest, MissesInARowSkipTwiceAsManyWaitsEachUntilASpinPays) {
  AdaptiveSpin spin;
  spin.Wasted();  // the first, free
  ASSERT_TRUE(spin.ShouldSpin());
  spin.Wasted();
  EXPECT_EQ(SpinsOfNext(spin, 2), (std::vector<int>{0, 1}));
  spin.Wasted();
  EXPECT_EQ(SpinsOfNext(spin, 3), (std::vector<int>{0, 0, 1}));
  spin.Wasted();
  EXPECT_EQ(SpinsOfNext(spin, 5), (std::vector<int>{0, 0, 0, 0, 1}));
  spin.Paid();
  spin.Wasted();
  EXPECT_EQ(SpinsOfNext(spin, 2), (std::vector<int>{0, 1}));
}

TEST(AdaptiveSpinTest, SkippedWaitsAreBounded) {
  AdaptiveSpin spin;
  for (int miss = 0; miss < 40; ++miss) spin.Wasted();
  std::vector<int> expected(AdaptiveSpin::kMaxSkippedWaits, 0);
  expected.push_back(1);
  EXPECT_EQ(SpinsOfNext(spin, static_cast<int>(expected.size())), expected);
}

TEST(AdaptiveSpinTest, RestartSpinsAtOnceAndStartsTheMissesOver) {
  AdaptiveSpin spin;
  for (int miss = 0; miss < 5; ++miss) spin.Wasted();
  spin.Restart();
  EXPECT_TRUE(spin.ShouldSpin());
  spin.Wasted();
  EXPECT_EQ(SpinsOfNext(spin, 2), (std::vector<int>{0, 1}));
}

// A sleep over kAbsentPeerNs spanned a time without the peer (a program waiting for a
// host not yet started): the misses before it teach nothing, and the next waits spin as
// at the start. Only once until a spin pays, so that a peer always that slow costs one
// spin more, not one per wait.
TEST(AdaptiveSpinTest, ALongSleepStartsTheMissesOverOnceUntilASpinPays) {
  constexpr std::int64_t kLong = AdaptiveSpin::kAbsentPeerNs + 1;
  AdaptiveSpin spin;
  for (int miss = 0; miss < 5; ++miss) spin.Wasted();
  spin.SignalAfterSleep(AdaptiveSpin::kAbsentPeerNs);  // not long enough
  EXPECT_FALSE(spin.ShouldSpin());

  spin.SignalAfterSleep(kLong);
  EXPECT_TRUE(spin.ShouldSpin());
  spin.Wasted();  // free again
  EXPECT_TRUE(spin.ShouldSpin());
  spin.Wasted();
  EXPECT_EQ(SpinsOfNext(spin, 2), (std::vector<int>{0, 1}));

  spin.Wasted();
  spin.SignalAfterSleep(kLong);  // no spin has paid since the last one
  EXPECT_FALSE(spin.ShouldSpin());

  spin.Paid();
  for (int miss = 0; miss < 5; ++miss) spin.Wasted();
  spin.SignalAfterSleep(kLong);
  EXPECT_TRUE(spin.ShouldSpin());
}

}  // namespace

}  // namespace portlink
