// libportlink's C interface, as a host or program in another language uses it: this
// process on one side of a link, port-host or port-bench on the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "LinkTurn.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TestObjects.h"
#include "portlink/portlink.h"

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;

struct ProgramClose {
  void operator()(portlink_program* program) const { portlink_program_close(program); }
};
struct HostClose {
  void operator()(portlink_host* host) const { portlink_host_close(host); }
};
using Program = std::unique_ptr<portlink_program, ProgramClose>;
using Host = std::unique_ptr<portlink_host, HostClose>;

constexpr std::uint32_t kAnswerTimeoutMs = 60000;

class CInterfaceTest : public NamedObjectTest {
 protected:
  static std::unique_ptr<ChildProcess> StartPortHost(const std::string& prefix,
                                                     const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{kPortHost, "--prefix", prefix};
    argv.insert(argv.end(), options.begin(), options.end());
    auto host = std::make_unique<ChildProcess>(argv);
    EXPECT_EQ(host->ReadLine(), "port-host: serving " + prefix);
    return host;
  }

  static Program OpenProgram(const std::string& prefix,
                             std::uint32_t answerTimeoutMs = kAnswerTimeoutMs) {
    portlink_program* program = nullptr;
    EXPECT_EQ(portlink_program_open(prefix.c_str(), answerTimeoutMs, &program), PORTLINK_OK);
    return Program(program);
  }

  static Host OpenHost(const std::string& prefix, std::uint32_t flags = 0) {
    portlink_host* host = nullptr;
    EXPECT_EQ(portlink_host_open(prefix.c_str(), flags, &host), PORTLINK_OK);
    return Host(host);
  }
};

TEST_F(CInterfaceTest, ProgramSeesTheBundledHostsRegisters) {
  const std::string prefix = Prefix("registers");
  auto host = StartPortHost(prefix);
  Program program = OpenProgram(prefix);
  ASSERT_NE(program, nullptr);

  struct Step {
    bool write;
    std::uint16_t address;
    std::uint8_t value;  // written, or expected from the read
  };
  const Step steps[] = {
      {false, PORTLINK_DATA_PORT, 0x00},    {false, PORTLINK_STATUS_PORT, 0x7F},
      {false, PORTLINK_CONTROL_PORT, 0x00}, {true, PORTLINK_DATA_PORT, 0x5A},
      {true, PORTLINK_CONTROL_PORT, 0x0C},  {true, PORTLINK_STATUS_PORT, 0x00},
      {false, PORTLINK_DATA_PORT, 0x5A},    {false, PORTLINK_STATUS_PORT, 0x7F},
      {false, PORTLINK_CONTROL_PORT, 0x0C},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.address) + (step.write ? " write" : " read"));
    if (step.write) {
      EXPECT_EQ(portlink_program_write(program.get(), step.address, step.value), PORTLINK_OK);
    } else {
      std::uint8_t value = 0xEE;
      EXPECT_EQ(portlink_program_read(program.get(), step.address, &value), PORTLINK_OK);
      EXPECT_EQ(value, step.value);
    }
  }
  program.reset();
  host->Stop(StopBy::Terminate);
  host->Wait();
}

// The two ways a host can take its turns.
enum class TurnStyle { WaitThenAnswer, AnswerAndWait };

struct Seen {
  std::vector<long> writes = std::vector<long>(3);
  std::vector<long> reads = std::vector<long>(3);
  std::set<std::int64_t> spans;
};

// Serves `accesses` accesses with the bundled host's registers; counts what it saw by
// direction and register.
Seen Serve(portlink_host* host, long accesses, TurnStyle style) {
  Seen seen;
  std::uint8_t registers[3] = {0, 0x7F, 0};
  portlink_access access{};
  for (long served = 0; served < accesses; ++served) {
    // Answer-and-wait answers the access before (its read_value) and waits for the next.
    const portlink_result result = style == TurnStyle::WaitThenAnswer
                                       ? portlink_host_wait(host, 10000, &access)
                                       : portlink_host_answer_and_wait(host, &access, 10000);
    if (result != PORTLINK_OK) {
      ADD_FAILURE() << "access " << served << ": " << portlink_message(result);
      return seen;
    }
    seen.spans.insert(access.span);
    if (access.direction == PORTLINK_WRITE) {
      ++seen.writes.at(access.port_index);
      if (access.port_index != 1) registers[access.port_index] = access.write_value;
    } else {
      ++seen.reads.at(access.port_index);
      access.read_value = registers[access.port_index];
    }
    if (style == TurnStyle::WaitThenAnswer) {
      EXPECT_EQ(portlink_host_answer(host, &access), PORTLINK_OK);
    }
  }
  if (style == TurnStyle::AnswerAndWait) {
    // The last answer goes with a wait in which nothing more comes.
    EXPECT_EQ(portlink_host_answer_and_wait(host, &access, 2000), PORTLINK_WAIT_TIMEOUT);
  }
  return seen;
}

TEST_F(CInterfaceTest, HostServesEveryAccessOfAPortBenchRunInEitherStyle) {
  constexpr long kAccessesPerPhase = 3000;
  for (const TurnStyle style : {TurnStyle::WaitThenAnswer, TurnStyle::AnswerAndWait}) {
    SCOPED_TRACE(style == TurnStyle::WaitThenAnswer ? "wait, then answer" : "answer and wait");
    const std::string prefix = Prefix("serve");
    Host host = OpenHost(prefix);
    ASSERT_NE(host, nullptr);
    ChildProcess bench({kPortBench, "--prefix", prefix, "--accesses",
                        std::to_string(kAccessesPerPhase), "--no-wait"});
    // pc-write, pd-write and pd-read, then all three in turn.
    const Seen seen = Serve(host.get(), 6 * kAccessesPerPhase, style);
    const std::string output = bench.ReadAll();
    EXPECT_EQ(bench.Wait(), 0) << output;
    EXPECT_THAT(output, testing::HasSubstr("Testing all ..."));
    EXPECT_EQ(seen.writes, (std::vector<long>{2 * kAccessesPerPhase, 0, 2 * kAccessesPerPhase}));
    EXPECT_EQ(seen.reads, (std::vector<long>{2 * kAccessesPerPhase, 0, 0}));
    EXPECT_EQ(seen.spans, (std::set<std::int64_t>{kSpan}));
  }
}

TEST_F(CInterfaceTest, HostWaitEndsAtItsTimeoutAndAtAStopRequestFromAnotherThread) {
  const std::string prefix = Prefix("stop");
  Host host = OpenHost(prefix);
  ASSERT_NE(host, nullptr);
  portlink_access access{};

  const auto start = Clock::now();
  EXPECT_EQ(portlink_host_wait(host.get(), 100, &access), PORTLINK_WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    portlink_host_request_stop(host.get());
  });
  EXPECT_EQ(portlink_host_wait(host.get(), PORTLINK_INFINITE, &access), PORTLINK_ERROR_CANCELLED);
  stopper.join();
  // Once stopped, always stopped.
  EXPECT_EQ(portlink_host_wait(host.get(), 0, &access), PORTLINK_ERROR_CANCELLED);
  EXPECT_EQ(portlink_host_answer_and_wait(host.get(), &access, 0), PORTLINK_ERROR_CANCELLED);
}

TEST_F(CInterfaceTest, SecondClaimantOfEitherRoleIsRefusedWithBusy) {
  const std::string prefix = Prefix("claims");
  // Started before any host, port-bench holds the program's role while it waits for one.
  ChildProcess bench({kPortBench, "--prefix", prefix, "--accesses", "1000", "--no-wait"});
  ASSERT_TRUE(WaitUntilClaimed(prefix, LinkRole::Program));
  portlink_program* secondProgram = nullptr;
  EXPECT_EQ(portlink_program_open(prefix.c_str(), kAnswerTimeoutMs, &secondProgram),
            PORTLINK_ERROR_BUSY);
  EXPECT_EQ(secondProgram, nullptr);
  portlink_program_close(secondProgram);

  auto portHost = StartPortHost(prefix);
  portlink_host* secondHost = nullptr;
  EXPECT_EQ(portlink_host_open(prefix.c_str(), 0, &secondHost), PORTLINK_ERROR_BUSY);
  EXPECT_EQ(secondHost, nullptr);
  portlink_host_close(secondHost);
  EXPECT_THAT(bench.ReadAll(), testing::HasSubstr("Testing all ..."));
  EXPECT_EQ(bench.Wait(), 0);

  // The roles are free again once their claimants are gone.
  Program program = OpenProgram(prefix);
  std::uint8_t status = 0;
  EXPECT_EQ(portlink_program_read(program.get(), PORTLINK_STATUS_PORT, &status), PORTLINK_OK);
  EXPECT_EQ(status, 0x7F);
  program.reset();
  portHost->Stop(StopBy::Terminate);
  portHost->Wait();
  Host host = OpenHost(prefix);
  EXPECT_NE(host, nullptr);
}

TEST_F(CInterfaceTest, ProgramNoticesThatAClaimingHostWasKilled) {
  const std::string prefix = Prefix("killed");
  auto portHost = StartPortHost(prefix);
  Program program = OpenProgram(prefix);
  std::uint8_t value = 0;
  ASSERT_EQ(portlink_program_read(program.get(), PORTLINK_DATA_PORT, &value), PORTLINK_OK);
  portHost->Stop(StopBy::Kill);
  portHost->Wait();
  // Long before the answer's time-out.
  EXPECT_EQ(portlink_program_read(program.get(), PORTLINK_DATA_PORT, &value),
            PORTLINK_ERROR_BROKEN_PIPE);
}

// A host that takes seconds per access, killed while it works on the program's first one,
// whether it was there before the program or came after it.
TEST_F(CInterfaceTest, ProgramNoticesAClaimingHostKilledBeforeItsFirstAnswer) {
  for (const bool hostFirst : {true, false}) {
    SCOPED_TRACE(hostFirst ? "host started first" : "program opened first");
    const std::string prefix = Prefix("first");
    std::unique_ptr<ChildProcess> portHost;
    if (hostFirst) portHost = StartPortHost(prefix, {"--delay-us", "5000000"});
    Program program = OpenProgram(prefix);
    portlink_result written = PORTLINK_OK;
    const auto start = Clock::now();
    std::thread access(
        [&] { written = portlink_program_write(program.get(), PORTLINK_DATA_PORT, 1); });
    if (!hostFirst) portHost = StartPortHost(prefix, {"--delay-us", "5000000"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    portHost->Stop(StopBy::Kill);
    portHost->Wait();
    access.join();
    EXPECT_EQ(written, PORTLINK_ERROR_BROKEN_PIPE);
    // About two seconds after the kill; far below the answer's time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  }
}

// A program killed while its access is with a slow host, or before any host took it: the
// next program's answers are its own from its first access on.
TEST_F(CInterfaceTest, ProgramAfterOneKilledInTheMiddleOfAnAccessIsInStep) {
  for (const bool hostTookIt : {true, false}) {
    SCOPED_TRACE(hostTookIt ? "killed while the host served it" : "killed before a host came");
    const std::string prefix = Prefix("restart");
    std::unique_ptr<ChildProcess> portHost;
    if (hostTookIt) portHost = StartPortHost(prefix, {"--delay-us", "1500000"});
    ChildProcess killed({kPortBench, "--prefix", prefix, "--phase", "pd-read", "--no-wait"});
    // Its output to a pipe goes in blocks: it is known to be in its first access by the
    // time it has held its claim for a while.
    ASSERT_TRUE(WaitUntilClaimed(prefix, LinkRole::Program));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    killed.Stop(StopBy::Kill);
    killed.Wait();
    if (!hostTookIt) portHost = StartPortHost(prefix);

    Program program = OpenProgram(prefix);
    std::uint8_t value = 0;
    EXPECT_EQ(portlink_program_read(program.get(), PORTLINK_STATUS_PORT, &value), PORTLINK_OK);
    EXPECT_EQ(value, 0x7F);
    EXPECT_EQ(portlink_program_write(program.get(), PORTLINK_DATA_PORT, 0x5A), PORTLINK_OK);
    EXPECT_EQ(portlink_program_read(program.get(), PORTLINK_DATA_PORT, &value), PORTLINK_OK);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(portlink_program_read(program.get(), PORTLINK_CONTROL_PORT, &value), PORTLINK_OK);
    EXPECT_EQ(value, 0x00);
    program.reset();
    portHost->Stop(StopBy::Terminate);
    portHost->Wait();
  }
}

TEST_F(CInterfaceTest, ProgramWithoutAHostWaitsOutItsTimeout) {
  const std::string prefix = Prefix("nohost");
  Program program = OpenProgram(prefix, 300);
  EXPECT_EQ(portlink_program_write(program.get(), PORTLINK_DATA_PORT, 1), PORTLINK_WAIT_TIMEOUT);
}

// An access that times out while the host still serves it: the next access waits for that
// answer instead of taking it for its own, and every access after it is served once.
TEST_F(CInterfaceTest, AnswerThatComesAfterItsTimeOutIsNotTakenForTheNextAccess) {
  const std::string prefix = Prefix("late");
  ChildProcess host({kRecordingHost, prefix, "echo", "800"});
  ASSERT_EQ(host.ReadLine(), "ready");
  Program program = OpenProgram(prefix, 500);
  EXPECT_EQ(portlink_program_write(program.get(), PORTLINK_DATA_PORT, 0x11), PORTLINK_WAIT_TIMEOUT);
  EXPECT_EQ(portlink_program_write(program.get(), PORTLINK_DATA_PORT, 0x22), PORTLINK_OK);
  std::uint8_t value = 0;
  EXPECT_EQ(portlink_program_read(program.get(), PORTLINK_DATA_PORT, &value), PORTLINK_OK);
  EXPECT_EQ(value, 0x22);
  program.reset();
  host.CloseInput();
  EXPECT_EQ(host.ReadLine(), "W 0 17 1000000");
  EXPECT_EQ(host.ReadLine(), "W 0 34 1000000");
  EXPECT_EQ(host.ReadLine(), "R 0 34 1000000");
  EXPECT_EQ(host.Wait(), 0);
}

// The sequences a fuzzer found: a program whose accesses time out against a slow host
// (each access's answer takes 200 ms), and which then closes or is killed. The next
// program's answers are its own from its first access on: never the status read's 0x7F
// for the data port.
TEST_F(CInterfaceTest, ProgramAfterOneWhoseAccessesTimedOutTakesOnlyItsOwnAnswers) {
  struct Earlier {
    const char* what;
    std::vector<std::string> accesses;
    bool killed;
    // What the data port may hold then: the earlier program's write, made or not.
    std::set<int> dataAfter;
  };
  const std::vector<Earlier> earlier{
      {"read, write, closed", {"read 0x379", "write 0x378 0x33"}, false, {0x00}},
      {"read, write, killed", {"read 0x379", "write 0x378 0x33"}, true, {0x00}},
      {"write, read, closed", {"write 0x378 0x33", "read 0x379"}, false, {0x00, 0x33}},
      {"write, read, killed", {"write 0x378 0x33", "read 0x379"}, true, {0x00, 0x33}},
  };
  for (const Earlier& first : earlier) {
    SCOPED_TRACE(first.what);
    const std::string prefix = Prefix("late");
    std::unique_ptr<ChildProcess> portHost = StartPortHost(prefix, {"--delay-us", "200000"});
    {
      ChildProcess program({kProgramHelper, prefix, "20"});
      ASSERT_EQ(program.ReadLine(), "ready");
      for (const std::string& access : first.accesses) {
        EXPECT_EQ(program.Ask(access), "fail " + std::to_string(PORTLINK_WAIT_TIMEOUT));
      }
      if (first.killed) {
        program.Stop(StopBy::Kill);
      } else {
        EXPECT_EQ(program.Ask("close"), "ok");
        program.CloseInput();
      }
      program.Wait();
    }
    Program next = OpenProgram(prefix);
    std::uint8_t value = 0xEE;
    EXPECT_EQ(portlink_program_read(next.get(), PORTLINK_DATA_PORT, &value), PORTLINK_OK);
    EXPECT_THAT(first.dataAfter, ::testing::Contains(value));
    EXPECT_EQ(portlink_program_write(next.get(), PORTLINK_DATA_PORT, 0x5A), PORTLINK_OK);
    EXPECT_EQ(portlink_program_read(next.get(), PORTLINK_DATA_PORT, &value), PORTLINK_OK);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(portlink_program_read(next.get(), PORTLINK_STATUS_PORT, &value), PORTLINK_OK);
    EXPECT_EQ(value, 0x7F);
    next.reset();
    portHost->Stop(StopBy::Terminate);
    portHost->Wait();
  }
}

// A program that neither claims its role nor marks its turns (an older program of the
// link, here made of pokes and waits) after programs of ours that closed on a host that
// stays up: every one of its accesses is served, from the first on, and answered with
// its own answer.
TEST_F(CInterfaceTest, ProgramThatDoesNotMarkIsServedFromItsFirstAccessAfterOnesThatDo) {
  struct Earlier {
    const char* what;
    std::function<void(const std::string& prefix)> run;
  };
  const std::vector<Earlier> earlier{
      {"none", [](const std::string&) {}},
      {"a port-bench run",
       [](const std::string& prefix) {
         ChildProcess bench({kPortBench, "--prefix", prefix, "--accesses", "100", "--phase",
                             "pd-write", "--no-wait", "--no-progress"});
         bench.ReadAll();
         EXPECT_EQ(bench.Wait(), 0);
       }},
      {"two programs of the C interface",
       [](const std::string& prefix) {
         for (int i = 0; i < 2; ++i) {
           Program program = OpenProgram(prefix);
           std::uint8_t value = 0;
           EXPECT_EQ(portlink_program_read(program.get(), PORTLINK_STATUS_PORT, &value),
                     PORTLINK_OK);
         }
       }},
  };
  for (const Earlier& first : earlier) {
    SCOPED_TRACE(first.what);
    const std::string prefix = Prefix("unmarked");
    std::unique_ptr<ChildProcess> portHost = StartPortHost(prefix);
    first.run(prefix);
    const std::string toHost = PortObjectName(prefix, kHostEventSuffix);
    const std::string toProgram = PortObjectName(prefix, kProgramEventSuffix);
    const std::string region = PortObjectName(prefix, kRegionSuffix);
    ChildProcess older({kObjectHelper});
    for (const std::string& command :
         {"open-event " + toHost, "open-event " + toProgram, "create-mapping " + region + " 12"}) {
      ASSERT_THAT(older.Ask(command), testing::Optional(testing::StartsWith("ok"))) << command;
    }
    // Direction, PortIndex and WriteValue at bytes 0 to 2, ReadValue at 3.
    const auto access = [&](unsigned direction, unsigned portIndex, unsigned value) {
      older.Ask("poke " + region + " 0 " + std::to_string(direction));
      older.Ask("poke " + region + " 1 " + std::to_string(portIndex));
      older.Ask("poke " + region + " 2 " + std::to_string(value));
      older.Ask("poke " + region + " 3 0");
      EXPECT_THAT(older.Ask("set " + toHost), testing::Optional(testing::StartsWith("ok")));
      EXPECT_EQ(older.Ask("wait " + toProgram + " 30000", std::chrono::seconds(40)), "signalled");
      return older.Ask("peek " + region + " 3");
    };
    EXPECT_EQ(access(0, 1, 0), "127");  // the status register
    access(1, 0, 0x5A);
    EXPECT_EQ(access(0, 0, 0), "90");  // the data register holds the write
    EXPECT_EQ(older.Ask("wait " + toProgram + " 200"), "timeout");  // no answer left over
    older.CloseInput();
    older.Wait();
    portHost->Stop(StopBy::Terminate);
    portHost->Wait();
  }
}

// A program of ours that ends with its link not closed in order leaves the host to bring
// the link back to the closed state once its claim goes: the next program, one that does
// not mark its turns (made of pokes and waits, as written from the events alone) or one of
// ours, is then served from its first access with its own answer.
TEST_F(CInterfaceTest, NextProgramIsServedFromItsFirstAccessAfterOneThatEndedMidTurn) {
#if defined(_WIN32)
  // Windows tells a host nothing of a program that went: the link is closed only when a
  // wake-up finds no program claiming it.
  GTEST_SKIP() << "the host learns of a program's end on Linux only";
#endif
  struct Ending {
    const char* what;
    std::function<std::vector<std::string>(const std::string& prefix)> host;
    std::function<void(const std::string& prefix, ChildProcess& host)> run;
  };
  const std::vector<Ending> endings{
      {"killed right after its open",
       [](const std::string& prefix) {
         return std::vector<std::string>{kPortHost, "--prefix", prefix};
       },
       [](const std::string& prefix, ChildProcess&) {
         // After one that closed in order: the word it opens is the closed one.
         ChildProcess before({kProgramHelper, prefix, "60000"});
         ASSERT_EQ(before.ReadLine(), "ready");
         EXPECT_EQ(before.Ask("read 0x379"), "ok 127");
         before.CloseInput();
         before.Wait();
         ChildProcess program({kProgramHelper, prefix, "60000"});
         ASSERT_EQ(program.ReadLine(), "ready");
         program.Stop(StopBy::Kill);
         program.Wait();
       }},
      {"closed after an access that timed out",
       [](const std::string& prefix) {
         return std::vector<std::string>{kPortHost, "--delay-us", "200000", "--prefix", prefix};
       },
       [](const std::string& prefix, ChildProcess&) {
         ChildProcess program({kProgramHelper, prefix, "20"});
         ASSERT_EQ(program.ReadLine(), "ready");
         EXPECT_EQ(program.Ask("read 0x379"), "fail " + std::to_string(PORTLINK_WAIT_TIMEOUT));
         EXPECT_EQ(program.Ask("close"), "ok");
         program.CloseInput();
         program.Wait();
       }},
      {"killed while its host stalled between an answer's word and its wake-up",
       [](const std::string& prefix) {
         return std::vector<std::string>{kStallingHost, prefix, "600"};
       },
       [](const std::string& prefix, ChildProcess& host) {
         ChildProcess program({kProgramHelper, prefix, "60000"});
         ASSERT_EQ(program.ReadLine(), "ready");
         program.Write("read 0x379\n");
         ASSERT_EQ(host.ReadLine(), "stalled");
         program.Stop(StopBy::Kill);
         program.Wait();
       }},
  };
  // The first access of the next program: a read of the status register.
  struct Next {
    const char* what;
    std::function<std::string(const std::string& prefix)> firstRead;
  };
  const std::vector<Next> nexts{
      {"one that does not mark",
       [](const std::string& prefix) {
         const std::string toHost = PortObjectName(prefix, kHostEventSuffix);
         const std::string toProgram = PortObjectName(prefix, kProgramEventSuffix);
         const std::string region = PortObjectName(prefix, kRegionSuffix);
         ChildProcess older({kObjectHelper});
         for (const std::string& command : {"open-event " + toHost, "open-event " + toProgram,
                                            "create-mapping " + region + " 12"}) {
           EXPECT_THAT(older.Ask(command), testing::Optional(testing::StartsWith("ok")));
         }
         for (const char* poke : {"0 0", "1 1", "3 0"}) older.Ask("poke " + region + " " + poke);
         older.Ask("set " + toHost);
         const auto woken = older.Ask("wait " + toProgram + " 10000", std::chrono::seconds(20));
         std::string read =
             woken == "signalled" ? *older.Ask("peek " + region + " 3") : "no answer";
         older.CloseInput();
         older.Wait();
         return read;
       }},
      {"one of ours",
       [](const std::string& prefix) {
         Program program = OpenProgram(prefix, 10000);
         std::uint8_t value = 0;
         const portlink_result result =
             portlink_program_read(program.get(), PORTLINK_STATUS_PORT, &value);
         return result == PORTLINK_OK ? std::to_string(value) : "fail " + std::to_string(result);
       }},
  };
  for (const Ending& ending : endings) {
    for (const Next& next : nexts) {
      SCOPED_TRACE(std::string(ending.what) + ", then " + next.what);
      const std::string prefix = Prefix("mend");
      const std::vector<std::string> argv = ending.host(prefix);
      ChildProcess host(argv);
      ASSERT_THAT(host.ReadLine(), testing::Optional(testing::EndsWith(
                                       argv[0] == kPortHost ? "serving " + prefix : "ready")));
      ending.run(prefix, host);
      // A program starts long after its predecessor's claim went, against the host's
      // microseconds to close the link after it; here its start waits for the closed word.
      {
        TSharedMem region(PortObjectName(prefix, kRegionSuffix), kRegionSize);
        const std::atomic<std::uint32_t>& word = TurnWordOf(region.FileView());
        EXPECT_TRUE(Eventually([&] { return word.load() == kClosedTurn; }, std::chrono::seconds(10),
                               std::chrono::milliseconds(5)))
            << "the link is not closed after the program";
      }
      EXPECT_EQ(next.firstRead(prefix), "127");  // the status register
      if (argv[0] == kPortHost) {
        host.Stop(StopBy::Terminate);
      } else {
        host.CloseInput();
      }
      host.Wait();
    }
  }
}

TEST_F(CInterfaceTest, EventNameHeldByAMappingFailsEitherOpenWithItsCodeAndHoldsNothing) {
  const std::string prefix = Prefix("squat");
  TSharedMem squatter(PortObjectName(prefix, kHostEventSuffix), 12);
  portlink_host* host = nullptr;
  EXPECT_EQ(portlink_host_open(prefix.c_str(), 0, &host), PORTLINK_ERROR_INVALID_HANDLE);
  portlink_program* program = nullptr;
  EXPECT_EQ(portlink_program_open(prefix.c_str(), kAnswerTimeoutMs, &program),
            PORTLINK_ERROR_INVALID_HANDLE);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(program, nullptr);
  EXPECT_FALSE(IsRoleClaimed(prefix, LinkRole::Host));
  EXPECT_FALSE(IsRoleClaimed(prefix, LinkRole::Program));
}

TEST_F(CInterfaceTest, MisusedCallsReturnTheirCodeAndCreateNothing) {
  const std::string prefix = Prefix("misuse");
  const std::string tooLong(PORTLINK_MAX_PREFIX + 1, 'p');
  portlink_access access{};
  // A failed open leaves its out-parameter NULL, whatever it held.
  auto* noHost = reinterpret_cast<portlink_host*>(&access);
  auto* noProgram = reinterpret_cast<portlink_program*>(&access);
  std::uint8_t value = 0;
  struct Call {
    const char* what;
    std::function<portlink_result()> call;
    portlink_result expected;
  };
  const Call beforeOpening[] = {
      {"host open, no prefix", [&] { return portlink_host_open(nullptr, 0, &noHost); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"host open, empty prefix", [&] { return portlink_host_open("", 0, &noHost); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"host open, prefix too long",
       [&] { return portlink_host_open(tooLong.c_str(), 0, &noHost); },
       PORTLINK_ERROR_INVALID_NAME},
      {"host open, no handle", [&] { return portlink_host_open(prefix.c_str(), 0, nullptr); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"host open, unknown flag", [&] { return portlink_host_open(prefix.c_str(), 2, &noHost); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"program open, no prefix",
       [&] { return portlink_program_open(nullptr, kAnswerTimeoutMs, &noProgram); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"program open, empty prefix",
       [&] { return portlink_program_open("", kAnswerTimeoutMs, &noProgram); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"program open, prefix too long",
       [&] { return portlink_program_open(tooLong.c_str(), kAnswerTimeoutMs, &noProgram); },
       PORTLINK_ERROR_INVALID_NAME},
      {"program open, no time to wait",
       [&] { return portlink_program_open(prefix.c_str(), 0, &noProgram); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"wait, no host", [&] { return portlink_host_wait(nullptr, 0, &access); },
       PORTLINK_ERROR_INVALID_HANDLE},
      {"answer, no host", [&] { return portlink_host_answer(nullptr, &access); },
       PORTLINK_ERROR_INVALID_HANDLE},
      {"write, no program", [&] { return portlink_program_write(nullptr, PORTLINK_DATA_PORT, 1); },
       PORTLINK_ERROR_INVALID_HANDLE},
      {"read, no program",
       [&] { return portlink_program_read(nullptr, PORTLINK_DATA_PORT, &value); },
       PORTLINK_ERROR_INVALID_HANDLE},
  };
  for (const Call& refused : beforeOpening) {
    EXPECT_EQ(refused.call(), refused.expected) << refused.what;
  }
  EXPECT_EQ(noHost, nullptr);
  EXPECT_EQ(noProgram, nullptr);
  for (const std::string& name : LinkObjectNames(prefix)) EXPECT_FALSE(ObjectExists(name)) << name;
  portlink_host_close(nullptr);
  portlink_program_close(nullptr);

  Host host = OpenHost(prefix);
  Program program = OpenProgram(prefix, 1000);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(program, nullptr);
  const Call onOpenLinks[] = {
      {"answer before any wait", [&] { return portlink_host_answer(host.get(), &access); },
       PORTLINK_ERROR_INVALID_STATE},
      {"wait, nowhere to put the access",
       [&] { return portlink_host_wait(host.get(), 0, nullptr); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"write below the registers", [&] { return portlink_program_write(program.get(), 0x377, 1); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"read above the registers",
       [&] { return portlink_program_read(program.get(), 0x37B, &value); },
       PORTLINK_ERROR_INVALID_PARAMETER},
      {"read, nowhere to put the value",
       [&] { return portlink_program_read(program.get(), PORTLINK_DATA_PORT, nullptr); },
       PORTLINK_ERROR_INVALID_PARAMETER},
  };
  for (const Call& refused : onOpenLinks) {
    EXPECT_EQ(refused.call(), refused.expected) << refused.what;
  }
  // None of them woke the host.
  EXPECT_EQ(portlink_host_wait(host.get(), 0, &access), PORTLINK_WAIT_TIMEOUT);
}

TEST(PortlinkResultsTest, EveryDocumentedResultHasATextOfItsOwn) {
  const portlink_result documented[] = {PORTLINK_OK,
                                        PORTLINK_ERROR_FILE_NOT_FOUND,
                                        PORTLINK_ERROR_PATH_NOT_FOUND,
                                        PORTLINK_ERROR_TOO_MANY_OPEN_FILES,
                                        PORTLINK_ERROR_ACCESS_DENIED,
                                        PORTLINK_ERROR_GEN_FAILURE,
                                        PORTLINK_ERROR_INVALID_NAME,
                                        PORTLINK_ERROR_FILE_CORRUPT,
                                        PORTLINK_ERROR_INVALID_HANDLE,
                                        PORTLINK_ERROR_NOT_ENOUGH_MEMORY,
                                        PORTLINK_ERROR_INVALID_PARAMETER,
                                        PORTLINK_ERROR_BROKEN_PIPE,
                                        PORTLINK_ERROR_BUSY,
                                        PORTLINK_WAIT_TIMEOUT,
                                        PORTLINK_ERROR_CANCELLED,
                                        PORTLINK_ERROR_INTERNAL,
                                        PORTLINK_ERROR_INVALID_STATE};
  std::set<std::string> texts;
  for (const portlink_result result : documented) {
    const std::string text = portlink_message(result);
    EXPECT_NE(text, "unknown error") << result;
    EXPECT_TRUE(texts.insert(text).second) << result << " shares its text: " << text;
  }
  EXPECT_STREQ(portlink_message(4242), "unknown error");
  EXPECT_STREQ(portlink_version(), PROJECT_VERSION_TEXT);
  EXPECT_EQ(portlink_version_number(), PORTLINK_VERSION_NUMBER);
  EXPECT_EQ(std::to_string(PORTLINK_VERSION_MAJOR) + "." + std::to_string(PORTLINK_VERSION_MINOR) +
                "." + std::to_string(PORTLINK_VERSION_PATCH),
            PROJECT_VERSION_TEXT);
}

#ifndef _WIN32
// The library leaves the process's signals to the process: both sides open, every stop
// signal still has the disposition it had.
TEST_F(CInterfaceTest, OpenLinksInstallNoSignalHandler) {
  const std::string prefix = Prefix("signals");
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  std::map<int, void (*)(int)> before;
  for (const int signal : kSignals) {
    struct sigaction had {};
    ASSERT_EQ(sigaction(signal, nullptr, &had), 0);
    before[signal] = had.sa_handler;
  }
  Host host = OpenHost(prefix);
  Program program = OpenProgram(prefix);
  for (const int signal : kSignals) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, before[signal]) << "signal " << signal;
  }
}
#endif

}  // namespace

}  // namespace portlink
