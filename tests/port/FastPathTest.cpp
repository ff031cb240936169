// The fast path between the bundled sides, across real processes: a side that watches the
// turn word goes on without the event, and a hand-over sets the event only for a peer that
// may sleep. No wake-up is lost while one side is stopped or sleeps in the middle of a run,
// a host that said it watches and is gone is no trap for the next, and a stale signal is
// no answer.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Far beyond any spin or stop below: an access that takes this long has lost its wake-up.
constexpr DWORD kLostWakeUpMs = 20'000;

class FastPathTest : public NamedObjectTest {
 protected:
  // The link's page as a third holder sees it.
  std::byte* Page(const std::string& prefix) {
    if (!watched_) watched_.emplace(CreatePortObjects(prefix));
    return static_cast<std::byte*>(watched_->region.FileView());
  }
  std::uint8_t Byte(const std::string& prefix, std::size_t offset) {
    return reinterpret_cast<std::atomic<std::uint8_t>*>(Page(prefix) + offset)->load();
  }
  std::atomic<std::uint32_t>& Word(const std::string& prefix, std::size_t offset) {
    return *reinterpret_cast<std::atomic<std::uint32_t>*>(Page(prefix) + offset);
  }
  void TearDown() override {
    watched_.reset();
    NamedObjectTest::TearDown();
  }
  std::optional<PortObjects> watched_;
};

// Each access's answer is its own: a read returns what the write before it left.
void ExpectInStep(PortLink& link, int accesses) {
  for (int access = 0; access < accesses; ++access) {
    const auto value = static_cast<std::uint8_t>(access * 7);
    link.Write(kDataPort, value);
    ASSERT_EQ(link.Read(kDataPort), value) << "access " << access;
  }
}

// Stops and resumes the process `pid` `times` times, a few milliseconds each way, while
// the other side keeps taking turns: each stop catches it spinning, serving or asleep.
void StopAndResume(long pid, int times, std::atomic<bool>& done) {
  for (int time = 0; time < times; ++time) {
    kill(static_cast<pid_t>(pid), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    kill(static_cast<pid_t>(pid), SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
}

TEST_F(FastPathTest, BothSidesJoinAndNoWakeUpIsLostWhileTheHostIsStoppedAgainAndAgain) {
  const std::string prefix = Prefix("stops");
  auto host = StartPortHost(prefix);
  PortLink link;
  ASSERT_TRUE(link.Open(prefix, kLostWakeUpMs));
  ExpectInStep(link, 100);
  EXPECT_EQ(Byte(prefix, kProgramJoinsOffset), 1);
  EXPECT_EQ(Byte(prefix, kHostJoinsOffset), 1);
  std::atomic<bool> done{false};
  std::thread stopper(StopAndResume, host->Pid(), 200, std::ref(done));
  int rounds = 0;
  while (!done || rounds < 100) {
    ExpectInStep(link, 50);
    if (::testing::Test::HasFatalFailure()) break;
    ++rounds;
  }
  stopper.join();
  ExpectInStep(link, 1000);
  link.Close();
  EXPECT_EQ(Byte(prefix, kProgramJoinsOffset), 0);
  StopPortHost(*host);
  EXPECT_EQ(Byte(prefix, kHostJoinsOffset), 0);
}

// The program on the other side of the stops: the host's answers find it spinning or
// asleep, and the program's own wait is cut by the stops too.
TEST_F(FastPathTest, NoWakeUpIsLostWhileTheProgramIsStoppedAgainAndAgain) {
  const std::string prefix = Prefix("pstops");
  auto host = StartPortHost(prefix);
  // An access that outwaits its time-out ends the run with status 1.
  ChildProcess program({kPortBench, "--prefix", prefix, "--accesses", "20000", "--no-wait",
                        "--no-progress", "--timeout-ms", std::to_string(kLostWakeUpMs)});
  std::atomic<bool> done{false};
  StopAndResume(program.Pid(), 200, done);
  const std::string output = program.ReadAll(std::chrono::milliseconds(4 * kLostWakeUpMs));
  EXPECT_EQ(program.Wait(), 0) << output;
  StopPortHost(*host);
}

// Answers that take from nothing to twice a spin: the program spins for some and sleeps
// for others, saying so before each sleep, and the host's hand-over finds it either way.
TEST_F(FastPathTest, AnswersThatOutlastTheSpinNowAndThenAreEachWoken) {
  struct Pace {
    const char* delayUs;
    const char* jitterUs;
  };
  for (const Pace pace : {Pace{"0", "200"}, Pace{"150", "0"}}) {
    SCOPED_TRACE(std::string("--delay-us ") + pace.delayUs + " --jitter-us " + pace.jitterUs);
    const std::string prefix = Prefix(std::string("pace") + pace.delayUs);
    ChildProcess host(
        {kPortHost, "--prefix", prefix, "--delay-us", pace.delayUs, "--jitter-us", pace.jitterUs});
    ASSERT_EQ(host.ReadLine(), "port-host: serving " + prefix);
    PortLink link;
    ASSERT_TRUE(link.Open(prefix, kLostWakeUpMs));
    ExpectInStep(link, 3000);
    link.Close();
    StopPortHost(host);
  }
}

// A host of before the fast path (its waits only sleep, and it writes no word) on a page
// whose host word a killed host left saying it watches: the program skips the wake-up on
// that word, and sets it before it sleeps itself, since the host has not taken the turn.
TEST_F(FastPathTest, HostThatDoesNotWatchIsWokenThoughAKilledOnesWordSaysItWatches) {
  const std::string prefix = Prefix("leftword");
  ChildProcess host({kCHost, "--sleep-only", prefix});
  ASSERT_EQ(host.ReadLine(), "c-host: serving " + prefix);
  const SideState watching{SideState::Activity::Watching, 0, 1};
  Word(prefix, kHostStateOffset).store(watching.Word());
  // Its fast-path byte, and a hand-over word of its last answer, left as well.
  reinterpret_cast<std::atomic<std::uint8_t>*>(Page(prefix) + kHostJoinsOffset)->store(1);
  Word(prefix, kHandedOverOffset).store(Turn{1, TurnState::Answered}.Word());
  PortLink link;
  ASSERT_TRUE(link.Open(prefix, kLostWakeUpMs));
  ExpectInStep(link, 300);
  EXPECT_EQ(SideState::Of(Word(prefix, kHostStateOffset).load()).activity,
            SideState::Activity::Watching);
  // Never told of the fast path, the host is never said to be watched for.
  EXPECT_NE(SideState::Of(Word(prefix, kProgramStateOffset).load()).activity,
            SideState::Activity::Watching);
  link.Close();
  host.CloseInput();
  host.Stop(StopBy::Terminate);
  host.Wait();
}

// A host held off its CPU between an answer's word and its look at the program's word:
// the program goes on by the word and sleeps for its next access; the host then sets the
// wake-up of the answer before, serves the next access and, held again, sets that one's
// wake-up last. The program, stopped meanwhile, is woken by the first with its answer on
// the word, and takes the second too: none is left over after the access, where it would
// pass for a second answer.
TEST_F(FastPathTest, AWakeUpSetLateForTheAnswerBeforeIsNotLeftOverAfterTheNextAccess) {
  const std::string prefix = Prefix("late");
  ChildProcess host({kStallingHost, prefix, "20", "10,11"});
  ASSERT_EQ(host.ReadLine(), "ready");
  PortObjects objects = CreatePortObjects(prefix);
  ASSERT_TRUE(objects.HasEvents());
  ChildProcess program({kProgramHelper, prefix, std::to_string(kLostWakeUpMs)});
  ASSERT_EQ(program.ReadLine(), "ready");
  for (int access = 1; access < 10; ++access) ASSERT_EQ(program.Ask("write 0x378 7"), "ok");
  // The 10th: its answer seen on the word, while the host is held before its wake-up.
  ASSERT_EQ(program.Ask("write 0x378 8"), "ok");
  const std::uint32_t tenth = Turn::Of(Word(prefix, kTurnOffset).load()).number;
  ASSERT_EQ(host.ReadLine(), "stalled");
  // The 11th: the program sleeps for it, and is stopped until the host has answered it.
  // Not before it says it sleeps: stopped between its request and its hand-over, it would
  // hold back the wake-up of a host that sleeps. Answered already, it sleeps no more.
  program.Write("read 0x378\n");
  ASSERT_TRUE(Eventually(
      [&] {
        const Turn turn = Turn::Of(Word(prefix, kTurnOffset).load());
        const SideState programSide = SideState::Of(Word(prefix, kProgramStateOffset).load());
        return turn.number != tenth && (programSide.activity == SideState::Activity::Asleep ||
                                        turn.state == TurnState::Answered);
      },
      std::chrono::milliseconds(kLostWakeUpMs), std::chrono::microseconds(100)))
      << "the 11th access was never handed over";
  kill(static_cast<pid_t>(program.Pid()), SIGSTOP);
  ASSERT_EQ(host.ReadLine(), "stalled");
  kill(static_cast<pid_t>(program.Pid()), SIGCONT);
  EXPECT_EQ(program.ReadLine(), "ok 8");
  EXPECT_EQ(WaitForSingleObject(objects.programEvent.Handle(), 200), WAIT_TIMEOUT)
      << "a wake-up was left over after the access";
  program.CloseInput();
  EXPECT_EQ(program.Wait(), 0);
  host.CloseInput();
  EXPECT_EQ(host.Wait(), 0);
}

// Signals set by a third holder, as a peer that sets the event anyway leaves them, before
// accesses of both kinds: each is taken or ignored, and no access takes one for its answer
// once the host has been seen marking its turns (before, a wake-up on a turn still
// requested is the answer of a host that does not mark).
TEST_F(FastPathTest, StaleSignalsOfEitherEventGiveNoStaleAnswer) {
  const std::string prefix = Prefix("stale");
  auto host = StartPortHost(prefix);
  PortObjects objects = CreatePortObjects(prefix);
  ASSERT_TRUE(objects.HasEvents());
  PortLink link;
  ASSERT_TRUE(link.Open(prefix, kLostWakeUpMs));
  ExpectInStep(link, 10);
  for (int access = 0; access < 2000; ++access) {
    const auto value = static_cast<std::uint8_t>(access * 5 + 1);
    ASSERT_TRUE(SetEvent(objects.programEvent.Handle()));
    if (access % 3 == 0) {
      ASSERT_TRUE(SetEvent(objects.hostEvent.Handle()));
    }
    link.Write(kDataPort, value);
    ASSERT_TRUE(SetEvent(objects.programEvent.Handle()));
    ASSERT_EQ(link.Read(kDataPort), value) << "access " << access;
  }
  link.Close();
  StopPortHost(*host);
}

}  // namespace

}  // namespace portlink
