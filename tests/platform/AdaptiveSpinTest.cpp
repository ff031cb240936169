// When a waiter spins before it sleeps.
#include <gtest/gtest.h>

#include <cstddef>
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

}  // namespace

}  // namespace portlink
