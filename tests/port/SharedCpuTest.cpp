// A thread that shares its CPU with its peer moves off it, where it may; one held to a
// CPU stays there.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "CpuSharing.h"
#include "HelperPaths.h"
#include "PortLink.h"
#include "TestObjects.h"

namespace portlink {

namespace {

cpu_set_t AllowedCpus(pid_t thread = 0) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  EXPECT_EQ(sched_getaffinity(thread, sizeof(allowed), &allowed), 0);
  return allowed;
}

cpu_set_t OnlyCpu(int cpu) {
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(cpu, &only);
  return only;
}

// The CPU a process last ran on, as the system reports it.
int LastCpuOf(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(stat), {}};
  // After the name in parentheses (which may hold spaces), the 39th field counts from 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int index = 3; index <= 39 && fields >> field; ++index) {}
  return std::stoi(field);
}

class SharedCpuTest : public NamedObjectTest {
 protected:
  void SetUp() override {
    if (CPU_COUNT(&allowed_) < 2) GTEST_SKIP() << "needs two CPUs to run on";
  }
  void TearDown() override {
    sched_setaffinity(0, sizeof(allowed_), &allowed_);
    NamedObjectTest::TearDown();
  }
  const cpu_set_t allowed_ = AllowedCpus();
};

TEST_F(SharedCpuTest, MoveLeavesTheCpuAndKeepsTheCpusTheThreadMayRunOn) {
  std::thread([&] {
    const int before = sched_getcpu();
    EXPECT_TRUE(MoveToAnotherCpu());
    EXPECT_NE(sched_getcpu(), before);
    const cpu_set_t after = AllowedCpus();
    EXPECT_TRUE(CPU_EQUAL(&after, &allowed_));
  }).join();
}

TEST_F(SharedCpuTest, ThreadThatMayRunOnOneCpuOnlyIsNotMoved) {
  std::thread([&] {
    const int here = sched_getcpu();
    const cpu_set_t only = OnlyCpu(here);
    ASSERT_EQ(sched_setaffinity(0, sizeof(only), &only), 0);
    EXPECT_FALSE(MoveToAnotherCpu());
    EXPECT_EQ(sched_getcpu(), here);
    const cpu_set_t after = AllowedCpus();
    EXPECT_TRUE(CPU_EQUAL(&after, &only));
  }).join();
}

// A host held to its program's CPU loses every spin to it and sees the signs of sharing;
// it must go on serving every access from there, with the CPUs it may run on unchanged.
TEST_F(SharedCpuTest, HostHeldToItsProgramsCpuServesFromThereAndKeepsItsCpus) {
  const std::string prefix = Prefix("shared");
  const int cpu = sched_getcpu();
  const cpu_set_t only = OnlyCpu(cpu);
  ASSERT_EQ(sched_setaffinity(0, sizeof(only), &only), 0);
  auto host = StartServing({"port-host", kPortHost}, prefix);
  {
    PortLink link;
    ASSERT_TRUE(link.Open(prefix));
    for (int access = 0; access < 20000; ++access) {
      link.Write(0x378, static_cast<std::uint8_t>(access));
      ASSERT_EQ(link.Read(0x378), static_cast<std::uint8_t>(access));
    }
  }
  EXPECT_EQ(LastCpuOf(host->Pid()), cpu);
  const cpu_set_t hostCpus = AllowedCpus(static_cast<pid_t>(host->Pid()));
  EXPECT_TRUE(CPU_EQUAL(&hostCpus, &only));
  StopPortHost(*host);
}

constexpr std::int64_t kSoon = CpuSharingWatch::kSharedWakeNs / 2;
constexpr std::int64_t kLate = CpuSharingWatch::kSharedWakeNs * 2;
constexpr std::int64_t kBackFromAway = CpuSharingWatch::kIdleNs * 2;

// One wait as the watch sees it: a spin lost or paid, or none (skipped), and for a lost
// spin how soon after it the sleep ended and whether with the signal; then whether the
// waiter moves before its next spin (and does, when it should).
enum class Spin { Lost, Paid, Skipped };
struct Wait {
  Spin spin;
  bool moves;
  std::int64_t sleptNs = kSoon;
  bool signalTaken = true;
};

// `n` lost spins, each signalled soon, the last of which brings a move.
std::vector<Wait> LostSpinsToAMove(int n) {
  std::vector<Wait> waits(static_cast<std::size_t>(n), Wait{Spin::Lost, false});
  waits.back().moves = true;
  return waits;
}

template <typename... Parts>
std::vector<Wait> Joined(const Parts&... parts) {
  std::vector<Wait> waits;
  (waits.insert(waits.end(), parts.begin(), parts.end()), ...);
  return waits;
}

TEST(CpuSharingWatchTest, MovesAfterLostSpinsInARowEachAnsweredSoon) {
  const Wait lost{Spin::Lost, false};
  const struct {
    const char* what;
    std::vector<Wait> waits;
  } cases[] = {
      {"two lost spins, each signalled soon", LostSpinsToAMove(2)},
      {"skipped spins between them do not count",
       {lost, {Spin::Skipped, false}, {Spin::Skipped, false}, {Spin::Lost, true}}},
      {"a late signal is a peer that paused, not one that waited",
       {lost, {Spin::Lost, false, kLate}, lost, {Spin::Lost, true}}},
      {"a wait that ended without its signal says nothing of the peer",
       {lost, {Spin::Lost, false, kSoon, false}, lost, {Spin::Lost, true}}},
      {"a spin that paid in between", {lost, {Spin::Paid, false}, lost, {Spin::Lost, true}}},
      {"each move that no paid spin follows doubles the signs needed",
       Joined(LostSpinsToAMove(2), LostSpinsToAMove(4), LostSpinsToAMove(8))},
      {"up to the most",
       Joined(LostSpinsToAMove(2), LostSpinsToAMove(4), LostSpinsToAMove(8), LostSpinsToAMove(16),
              LostSpinsToAMove(32), LostSpinsToAMove(64), LostSpinsToAMove(64))},
      {"a paid spin after a move brings the count back to two",
       Joined(LostSpinsToAMove(2), std::vector<Wait>{{Spin::Paid, false}}, LostSpinsToAMove(2))},
      {"a peer back from away brings a move at once", {{Spin::Lost, true, kBackFromAway}}},
      {"but not after a move that no paid spin followed",
       Joined(LostSpinsToAMove(2), std::vector<Wait>{{Spin::Lost, false, kBackFromAway}})},
      {"and again once a spin paid",
       Joined(LostSpinsToAMove(2),
              std::vector<Wait>{{Spin::Paid, false}, {Spin::Lost, true, kBackFromAway}})},
      {"a wait that ended without its signal, however long, says nothing",
       {{Spin::Lost, false, kBackFromAway, false}, lost, {Spin::Lost, true}}},
  };
  for (const auto& c : cases) {
    CpuSharingWatch watch;
    std::int64_t now = 1'000'000'000;
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      const Wait& wait = c.waits[i];
      if (wait.spin == Spin::Paid) {
        watch.SpinPaid();
      } else {
        if (wait.spin == Spin::Lost) watch.SpinLost(now);
        watch.SleepEnded(wait.signalTaken, now + wait.sleptNs);
      }
      const bool moves = watch.TakeMove();
      EXPECT_EQ(moves, wait.moves) << c.what << ", wait " << i + 1;
      if (moves) watch.Moved();
      EXPECT_FALSE(watch.TakeMove()) << c.what << ": a move is taken once";
      now += 1'000'000;
    }
  }
}

// Before a move the waiter checks with a timed spin: answered soon, the peer runs
// elsewhere (it often leaves first) and the waiter stays.
TEST(CpuSharingWatchTest, CheckMovesUnlessItsSpinIsAnsweredSoon) {
  const struct {
    const char* what;
    bool signalTaken;
    std::int64_t spinNs;
    bool moves;
  } cases[] = {
      {"answered soon", true, kSoon, false},
      {"answered late, once the peer had our CPU", true, kLate, true},
      {"not answered", false, kSoon, true},
  };
  for (const auto& c : cases) {
    CpuSharingWatch watch;
    EXPECT_EQ(watch.StillShared(c.signalTaken, c.spinNs), c.moves) << c.what;
  }
}

// A program that came first sleeps until the host's first answer, which wakes it on the
// host's CPU.
TEST(CpuSharingWatchTest, FirstSignalTakenBringsOneCheck) {
  CpuSharingWatch watch;
  EXPECT_FALSE(watch.TakeMove());
  watch.SignalTaken();
  EXPECT_TRUE(watch.TakeMove());
  watch.SignalTaken();
  EXPECT_FALSE(watch.TakeMove());
}

TEST(CpuSharingWatchTest, CheckAnsweredSoonBringsTheSignsNeededBackToTwo) {
  CpuSharingWatch watch;
  std::int64_t now = 1'000'000'000;
  const auto lostSpinSignalledSoon = [&] {
    watch.SpinLost(now);
    watch.SleepEnded(true, now + kSoon);
    now += 1'000'000;
    return watch.TakeMove();
  };
  ASSERT_FALSE(lostSpinSignalledSoon());
  ASSERT_TRUE(lostSpinSignalledSoon());
  watch.Moved();  // four signs needed now
  EXPECT_FALSE(watch.StillShared(true, kSoon));
  EXPECT_FALSE(lostSpinSignalledSoon());
  EXPECT_TRUE(lostSpinSignalledSoon());
}

}  // namespace

}  // namespace portlink
