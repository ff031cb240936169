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

// What happened in one wait: a spin lost or paid, or none (skipped), and for a lost spin
// how soon after it the sleep ended and whether with the signal.
enum class Spin { Lost, Paid, Skipped };
struct Wait {
  Spin spin;
  std::int64_t sleptNs = kSoon;
  bool signalTaken = true;
};

TEST(CpuSharingWatchTest, MovesAfterTwoLostSpinsInARowEachAnsweredSoon) {
  const struct {
    const char* what;
    std::vector<Wait> waits;
    std::vector<bool> moves;  // after each wait
  } cases[] = {
      {"two lost spins, each signalled soon", {{Spin::Lost}, {Spin::Lost}}, {false, true}},
      {"skipped spins between them do not count",
       {{Spin::Lost}, {Spin::Skipped}, {Spin::Skipped}, {Spin::Lost}},
       {false, false, false, true}},
      {"the count starts again after a move",
       {{Spin::Lost}, {Spin::Lost}, {Spin::Lost}, {Spin::Lost}},
       {false, true, false, true}},
      {"a late signal is a peer that paused, not one that waited",
       {{Spin::Lost}, {Spin::Lost, kLate}, {Spin::Lost}},
       {false, false, false}},
      {"a wait that ended without its signal says nothing of the peer",
       {{Spin::Lost}, {Spin::Lost, kSoon, false}, {Spin::Lost}},
       {false, false, false}},
      {"a spin that paid in between",
       {{Spin::Lost}, {Spin::Paid}, {Spin::Lost}},
       {false, false, false}},
  };
  for (const auto& c : cases) {
    CpuSharingWatch watch;
    std::int64_t now = 1'000'000'000;
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      const Wait& wait = c.waits[i];
      bool moves = false;
      if (wait.spin == Spin::Paid) {
        watch.SpinPaid();
      } else {
        if (wait.spin == Spin::Lost) watch.SpinLost(now);
        moves = watch.SleepEnded(wait.signalTaken, now + wait.sleptNs);
      }
      EXPECT_EQ(moves, c.moves[i]) << c.what << ", wait " << i + 1;
      now += 1'000'000;
    }
  }
}

}  // namespace

}  // namespace portlink
