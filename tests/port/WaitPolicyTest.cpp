// What each side of the link says of itself in the region's page, and how a waiter treats
// a peer by what it says: across real processes, with the bundled host, a host that says
// nothing and a program that says nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "HelperPaths.h"
#include "PortLink.h"
#include "PortObjects.h"
#include "TestObjects.h"
#include "WaitPolicy.h"

namespace portlink {

namespace {

using Activity = SideState::Activity;

// The process's CPU time (user and system) in milliseconds, as the system counts it.
long CpuMsOf(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(stat), {}};
  // After the name in parentheses (which may hold spaces), utime and stime are fields 14
  // and 15, counting from 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stol(field);
  }
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

long ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

class WaitPolicyTest : public NamedObjectTest {
 protected:
  // The link's objects as a second holder sees them, to read the words.
  void Watch(const std::string& prefix) { watched_.emplace(CreatePortObjects(prefix)); }
  SideState Side(std::size_t offset) {
    const auto* page = static_cast<const std::byte*>(watched_->region.FileView());
    return SideState::Of(
        reinterpret_cast<const std::atomic<std::uint32_t>*>(page + offset)->load());
  }
  SideState Host() { return Side(kHostStateOffset); }
  SideState Program() { return Side(kProgramStateOffset); }
  // Waits up to 10 s, far beyond any spin, for the host to say `activity`.
  bool HostComesTo(Activity activity) {
    return Eventually([&] { return Host().activity == activity; }, std::chrono::seconds(10));
  }
  void TearDown() override {
    watched_.reset();
    NamedObjectTest::TearDown();
  }
  std::optional<PortObjects> watched_;
};

const long kCpus = sysconf(_SC_NPROCESSORS_CONF);

void ExpectAccessesServed(PortLink& link, int accesses) {
  for (int access = 0; access < accesses; ++access) {
    link.Write(kDataPort, static_cast<std::uint8_t>(access));
    ASSERT_EQ(link.Read(kDataPort), static_cast<std::uint8_t>(access));
  }
}

// A peer on the waiter's own CPU, awake or woken there by the turn just handed over, is
// left the CPU by a waiter that may move; one that may not sleeps at once, as both do
// when held to one CPU.
TEST(WaitPolicyChoiceTest, OnlyAPeerOnTheWaitersCpuPartsThemOrSleepsTheWaiterAtOnce) {
  constexpr std::uint32_t kUnknown = SideState::kUnknownCpu;
  const struct {
    SideState peer;
    std::uint32_t cpu;
    bool mayMoveAway;
    SharedCpuChoice choice;
  } kCases[] = {
      {{Activity::Awake, 3, 10}, 3, true, SharedCpuChoice::MoveAway},
      {{Activity::Asleep, 3, 10}, 3, true, SharedCpuChoice::MoveAway},
      {{Activity::Awake, 0, 0}, 0, true, SharedCpuChoice::MoveAway},
      {{Activity::Awake, 3, 10}, 3, false, SharedCpuChoice::SleepAtOnce},
      {{Activity::Asleep, 3, 10}, 3, false, SharedCpuChoice::SleepAtOnce},
      {{Activity::Awake, 3, 10}, 4, true, SharedCpuChoice::NotShared},
      {{Activity::Asleep, 5, 10}, 4, false, SharedCpuChoice::NotShared},
      // A peer that says nothing, and CPUs that are not known, are never taken as shared.
      {SideState::Of(0), 3, true, SharedCpuChoice::NotShared},
      {SideState::Of(0), kUnknown, true, SharedCpuChoice::NotShared},
      {{Activity::Awake, kUnknown, 10}, kUnknown, true, SharedCpuChoice::NotShared},
      {{Activity::Awake, kUnknown, 10}, 3, true, SharedCpuChoice::NotShared},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE("peer word " + std::to_string(each.peer.Word()) + ", waiter on CPU " +
                 std::to_string(each.cpu) + (each.mayMoveAway ? ", may move" : ""));
    EXPECT_EQ(WaitPolicy::OnSharedCpu(each.peer, each.cpu, each.mayMoveAway), each.choice);
  }
}

// A phase's counts are those since its start; the CPU shared is the phase's own.
TEST(WaitPolicyChoiceTest, PlacementSinceAnEarlierCountIsWhatWasCountedMeanwhile) {
  const PlacementCounts before{100, 40, 2, 5, 6, 1};
  const PlacementCounts later{150, 40, 2, 7, 9, 3};
  const PlacementCounts phase = later.Since(before);
  EXPECT_EQ(phase.sampledTurns, 50U);
  EXPECT_EQ(phase.sharedTurns, 0U);
  EXPECT_EQ(phase.sharedCpu, SideState::kUnknownCpu);
  EXPECT_EQ(phase.ownMoves, 2U);
  EXPECT_EQ(phase.peerMoves, 3U);
  EXPECT_EQ(phase.partings, 2U);
  const PlacementCounts shared = PlacementCounts{160, 45, 6, 7, 9, 3}.Since(later);
  EXPECT_EQ(shared.sharedTurns, 5U);
  EXPECT_EQ(shared.sharedCpu, 6U);
}

TEST_F(WaitPolicyTest, EachSideSaysWhatItDoesAndNothingOnceGone) {
  const std::string prefix = Prefix("says");
  auto host = StartServing({"port-host", kPortHost}, prefix);
  Watch(prefix);
  {
    PortLink link;
    ASSERT_TRUE(link.Open(prefix));
    ExpectAccessesServed(link, 100);
    // Awake, and watching the turn word when its last access ended so: the host joins the
    // fast path.
    const SideState program = Program();
    EXPECT_TRUE(program.activity == Activity::Awake || program.activity == Activity::Watching)
        << static_cast<int>(program.activity);
    EXPECT_LT(program.cpu, static_cast<std::uint32_t>(kCpus));
    // With no access coming, the host goes to sleep after its spin, and says so first.
    EXPECT_TRUE(HostComesTo(Activity::Asleep));
    EXPECT_LT(Host().cpu, static_cast<std::uint32_t>(kCpus));
    ExpectAccessesServed(link, 10);
  }
  EXPECT_EQ(Program().activity, Activity::Silent);
  StopPortHost(*host);
  EXPECT_EQ(Host().activity, Activity::Silent);
}

// A host stopped while it says it sleeps is slept on: the waiting program's CPU time over
// the stop stays a small part of it (a spinning waiter would spend all of it).
TEST_F(WaitPolicyTest, ProgramSleepsOnAStoppedHost) {
  const std::string prefix = Prefix("stopped");
  auto host = StartServing({"port-host", kPortHost}, prefix);
  Watch(prefix);
  PortLink link;
  ASSERT_TRUE(link.Open(prefix));
  ExpectAccessesServed(link, 100);
  ASSERT_TRUE(HostComesTo(Activity::Asleep));
  ASSERT_EQ(kill(static_cast<pid_t>(host->Pid()), SIGSTOP), 0);
  constexpr auto kStopped = std::chrono::seconds(2);
  std::thread resume([&] {
    std::this_thread::sleep_for(kStopped);
    kill(static_cast<pid_t>(host->Pid()), SIGCONT);
  });
  const long before = ThreadCpuMs();
  link.Write(kDataPort, 0x5A);
  const long spent = ThreadCpuMs() - before;
  resume.join();
  EXPECT_EQ(link.Read(kDataPort), 0x5A);
  EXPECT_LT(spent, std::chrono::milliseconds(kStopped).count() / 10);
  StopPortHost(*host);
}

// A host with no program, and one whose program stays open without accesses, sleeps.
TEST_F(WaitPolicyTest, IdleHostUsesNoCpu) {
  const std::string prefix = Prefix("idle");
  auto host = StartServing({"port-host", kPortHost}, prefix);
  constexpr long kIdleMs = 2000;
  for (const bool programOpen : {true, false}) {
    PortLink link;
    ASSERT_TRUE(link.Open(prefix));
    ExpectAccessesServed(link, 1000);
    if (!programOpen) link.Close();
    const long before = CpuMsOf(host->Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
    EXPECT_LT(CpuMsOf(host->Pid()) - before, kIdleMs / 10)
        << (programOpen ? "program open" : "program closed");
  }
  StopPortHost(*host);
}

// A host whose waits only sleep says nothing of itself; the program spins for it as for
// any such host, and is served.
TEST_F(WaitPolicyTest, HostThatSaysNothingIsServedAndSaysNothing) {
  const std::string prefix = Prefix("quiet");
  ChildProcess host({kCHost, "--sleep-only", prefix});
  ASSERT_EQ(host.ReadLine(), "c-host: serving " + prefix);
  Watch(prefix);
  PortLink link;
  ASSERT_TRUE(link.Open(prefix));
  ExpectAccessesServed(link, 1000);
  EXPECT_EQ(Host().activity, Activity::Silent);
  EXPECT_EQ(Program().activity, Activity::Awake);
  link.Close();
  host.CloseInput();
  host.Stop(StopBy::Terminate);
  host.Wait();
}

// A program written from the events' protocol alone (no turn word, no word of its own)
// is served by the bundled host, which spins for it as for any peer that says nothing.
TEST_F(WaitPolicyTest, ProgramThatSaysNothingIsServed) {
  const std::string prefix = Prefix("plain");
  auto host = StartServing({"port-host", kPortHost}, prefix);
  Watch(prefix);
  PortObjects objects = CreatePortObjects(prefix);
  ASSERT_TRUE(objects.HasEvents());
  auto& record = *static_cast<PortExchange*>(objects.region.FileView());
  for (int access = 0; access < 2000; ++access) {
    const bool write = access % 2 == 0;
    record.Direction = write ? kDirectionWrite : kDirectionRead;
    record.PortIndex = 0;
    record.WriteValue = static_cast<std::uint8_t>(access / 2);
    ASSERT_TRUE(SetEvent(objects.hostEvent.Handle()));
    ASSERT_EQ(WaitForSingleObject(objects.programEvent.Handle(), 10'000), WAIT_OBJECT_0);
    if (!write) {
      ASSERT_EQ(record.ReadValue, static_cast<std::uint8_t>(access / 2));
    }
  }
  EXPECT_EQ(Program().activity, Activity::Silent);
  EXPECT_NE(Host().activity, Activity::Silent);
  StopPortHost(*host);
}

}  // namespace

}  // namespace portlink
