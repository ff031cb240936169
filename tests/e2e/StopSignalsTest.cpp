// Every program stops on SIGTERM, SIGINT and SIGHUP whatever it waits for: each program in
// each of its waits, asked by each signal, ends within a bound far from what any machine
// takes, in order where it stops in order and by the signal where it ends the system's way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "LinkTurn.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TestObjects.h"
#include "TraceReader.h"

namespace portlink {

namespace {

// In milliseconds, the limit given to Wait() after the signal. It only has to be shorter than the
// waits a program could end by itself: the 60000 ms sample of PortLink is three times as long, so
// a program that ignores the signal fails rather than passing late.
constexpr ChildProcess::Duration kStopBound{20000};

// The exit status expected after the signal: 0 for InOrder, 128 + signal for ByTheSignal, so 143
// for SIGTERM (15), 130 for SIGINT (2) and 129 for SIGHUP (1).
enum class Ends { InOrder, ByTheSignal };

// The processes of one case, the one to be stopped first; the rest are ended by their pids.
struct Waiting {
  // Members are destroyed in reverse order, so a case left early by an ASSERT drops the regions
  // first, then the stopped program, then the programs it depended on.
  std::vector<std::unique_ptr<ChildProcess>> others;
  std::unique_ptr<ChildProcess> stopped;
  // Held by the test while the case runs.
  std::vector<TSharedMem> regions;
  // Once the stopped one has ended: what must hold then.
  std::function<void()> afterwards;
};

// Case functions are not members of the fixture but get a reference to it, so what they need from
// it, Prefix() and File(), is public here.
class StopSignalsTest : public NamedObjectTest {
 public:
  using NamedObjectTest::Prefix;
  // The path is noted before the file is made, so TearDown removes it whatever happens next. The
  // stream is a temporary, closed at the end of its statement: the contents are in the file before
  // a program is given its path. Empty contents still make a file.
  std::string File(const std::string& tag, const std::string& contents) {
    files_.push_back(testing::TempDir() + UniqueName(tag));
    std::ofstream(files_.back()) << contents;
    return files_.back();
  }
  void TearDown() override {
    for (const std::string& file : files_) std::remove(file.c_str());
    NamedObjectTest::TearDown();
  }

 protected:
  std::vector<std::string> files_;
};

// Reading the first line is the synchronisation: the program has said it serves before the caller
// goes on. A wrong line is an EXPECT failure, since a function returning a value cannot use
// ASSERT; the test's HasFailure() check then ends the case.
std::unique_ptr<ChildProcess> Serving(const std::vector<std::string>& argv,
                                      const std::string& line) {
  auto program = std::make_unique<ChildProcess>(argv, true);
  EXPECT_EQ(program->ReadLine(), line);
  return program;
}

// Waits up to the bound until the turn word of the link's region says an access was
// requested and not taken.
bool WaitUntilRequested(const TSharedMem& region) {
  // Held by reference, so each load() below looks at the shared memory anew and sees what another
  // process stored.
  const auto& word = TurnWordOf(region.FileView());
  // 2000 tries 10 ms apart, about 20 s, then false.
  for (int tries = 0; tries < 2000; ++tries) {
    const Turn turn = Turn::Of(word.load());
    if (turn.number != 0 && turn.state == TurnState::Requested) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One row of the table. `program` and `wait` become part of the test's name, so they hold only
// letters, and no two rows may share both.
struct WaitCase {
  const char* program;
  const char* wait;
  Ends ends;
  std::function<Waiting(StopSignalsTest&, const std::string& prefix)> start;
};

// For runs with no host started: they print no serving line to wait for, so the claim on the
// link's program role is taken as the sign that port-bench has reached its link.
std::unique_ptr<ChildProcess> BenchWaitingForItsHost(const std::vector<std::string>& argv,
                                                     const std::string& prefix) {
  auto bench = std::make_unique<ChildProcess>(argv, true);
  EXPECT_TRUE(WaitUntilClaimed(prefix, LinkRole::Program));
  return bench;
}

const std::vector<WaitCase>& Cases() {
  // Built once, at the first call; tests refer to a row by its index. The functions in it run only
  // when a test calls `start`, so the processes and files belong to that test.
  static const std::vector<WaitCase> cases{
      {"PortHost", "ForAnAccess", Ends::InOrder,
       [](StopSignalsTest&, const std::string& prefix) {
         Waiting waiting;
         waiting.stopped = Serving({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix);
         return waiting;
       }},
      {"PortTap", "ForAnAccess", Ends::InOrder,
       [](StopSignalsTest& test, const std::string& prefix) {
         const std::string onward = test.Prefix("onward");
         Waiting waiting;
         // The onward host serves before the tap starts and, being among the others, is ended only
         // after the tap has been stopped and checked.
         waiting.others.push_back(
             Serving({kPortHost, "--prefix", onward}, "port-host: serving " + onward));
         waiting.stopped = Serving({kPortTap, "--prefix", prefix, "--to", onward},
                                   "port-tap: serving " + prefix + ", handing on to " + onward);
         return waiting;
       }},
      {"PortTap", "ForAnOnwardHostThatIsNotThere", Ends::InOrder,
       [](StopSignalsTest& test, const std::string& prefix) {
         const std::string onward = test.Prefix("nobody");
         const std::string trace = test.File("tap.pcapng", "");
         Waiting waiting;
         waiting.stopped =
             Serving({kPortTap, "--prefix", prefix, "--to", onward, "--stats", "--record", trace},
                     "port-tap: serving " + prefix + ", handing on to " + onward);
         // The test maps the onward link's region itself, to watch its turn word; no host serves
         // that link, so a request there stays unanswered.
         waiting.regions.emplace_back(PortObjectName(onward, kRegionSuffix).c_str(), kRegionSize);
         auto program = std::make_unique<ChildProcess>(
             std::vector<std::string>{kProgramHelper, prefix, "1000000000"});
         EXPECT_EQ(program->ReadLine(), "ready");
         program->Write("read 0x378\n");
         waiting.others.push_back(std::move(program));
         // The signal must find the tap holding an access, not idle. A request seen on the onward
         // link proves that the helper's read has passed through the tap.
         EXPECT_TRUE(WaitUntilRequested(waiting.regions.back()))
             << "the tap did not hand the access on";
         // Stopped, the tap leaves the access it held to the next host of its link, which
         // answers it, unless the program found its host gone for good before that host
         // came (ERROR_BROKEN_PIPE): never an answer the tap made up. The access given up
         // is neither counted nor recorded, and the figures and the trace are whole.
         waiting.afterwards = [prefix, trace, tap = waiting.stopped.get(),
                               helper = waiting.others.back().get()] {
           // `tap` and `helper` are plain pointers to processes owned by the Waiting, so this must
           // run while it lives and before the test stops the others.
           EXPECT_THAT(tap->ReadAll(), ::testing::HasSubstr("port-tap: served 0 accesses\n"));
           EXPECT_THAT(ReadTrace(trace), ::testing::IsEmpty());
           auto next = Serving({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix);
           EXPECT_THAT(
               helper->ReadLine(),
               ::testing::AnyOf(std::string("ok 0"), "fail " + std::to_string(ERROR_BROKEN_PIPE)));
           helper->CloseInput();
           EXPECT_EQ(helper->Wait(), 0);
           next->Stop(StopBy::Terminate);
           EXPECT_EQ(next->Wait(), 0);
         };
         return waiting;
       }},
      {"PortBench", "ForItsHostsAnswer", Ends::ByTheSignal,
       [](StopSignalsTest&, const std::string& prefix) {
         Waiting waiting;
         waiting.stopped = BenchWaitingForItsHost(
             {kPortBench, "--prefix", prefix, "--no-wait", "--no-progress"}, prefix);
         return waiting;
       }},
      {"PortBenchCheck", "ForItsHost", Ends::ByTheSignal,
       [](StopSignalsTest&, const std::string& prefix) {
         Waiting waiting;
         waiting.stopped =
             BenchWaitingForItsHost({kPortBench, "--prefix", prefix, "--check"}, prefix);
         return waiting;
       }},
      {"PortBenchReplay", "ForItsHostsAnswer", Ends::ByTheSignal,
       [](StopSignalsTest& test, const std::string& prefix) {
         const std::string trace = test.File("replayed.txt", "0 w 0x378 0x01\n0 r 0x378 0x01\n");
         Waiting waiting;
         waiting.stopped = BenchWaitingForItsHost(
             {kPortBench, "--prefix", prefix, "--replay", trace, "--no-wait"}, prefix);
         return waiting;
       }},
      {"PortBench", "ForItsFinalLine", Ends::ByTheSignal,
       [](StopSignalsTest&, const std::string& prefix) {
         Waiting waiting;
         waiting.others.push_back(
             Serving({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix));
         waiting.stopped = std::make_unique<ChildProcess>(
             std::vector<std::string>{kPortBench, "--prefix", prefix, "--accesses", "2048",
                                      "--no-progress"},
             true);
         // "Close" is printed after the phases, so once it is read the run is over and port-bench
         // is left waiting for its input line, which the test does not send.
         EXPECT_TRUE(waiting.stopped->ReadUntil("Close\r\n"));
         return waiting;
       }},
      {"PortTrace", "ForItsInput", Ends::ByTheSignal,
       [](StopSignalsTest&, const std::string&) {
         Waiting waiting;
         waiting.stopped = std::make_unique<ChildProcess>(
             std::vector<std::string>{kPortTrace, "text", "/dev/stdin"}, true);
         return waiting;
       }},
      {"PortLink", "OverItsSample", Ends::ByTheSignal,
       [](StopSignalsTest&, const std::string&) {
         Waiting waiting;
         waiting.stopped = std::make_unique<ChildProcess>(
             std::vector<std::string>{PORT_LINK_PATH, "list", "--sample-ms", "60000"}, true);
         return waiting;
       }},
  };
  return cases;
}

struct Asked {
  std::size_t waitCase;
  int signal;
};

class StopSignalTableTest : public StopSignalsTest, public ::testing::WithParamInterface<Asked> {};

TEST_P(StopSignalTableTest, EndsWithinTheBound) {
  const WaitCase& waitCase = Cases()[GetParam().waitCase];
  const int signal = GetParam().signal;
  Waiting waiting = waitCase.start(*this, Prefix("stopped"));
  // Failures inside `start` are EXPECTs and do not stop the test by themselves. Signalling a
  // program that is not in its wait would test something else.
  ASSERT_FALSE(HasFailure()) << "not in its wait";
  ASSERT_TRUE(waiting.stopped->IsRunning()) << waiting.stopped->ReadAll();
  ASSERT_EQ(kill(static_cast<pid_t>(waiting.stopped->Pid()), signal), 0);
  const std::optional<int> status = waiting.stopped->Wait(kStopBound);
  ASSERT_TRUE(status) << waitCase.program << " still runs " << kStopBound.count()
                      << " ms after the signal";
  EXPECT_EQ(*status, waitCase.ends == Ends::InOrder ? 0 : 128 + signal)
      << waiting.stopped->ReadAll();
  // Before the others are stopped, as it may still talk to them: the tap's case needs its helper
  // alive to receive the answer.
  if (waiting.afterwards) waiting.afterwards();
  for (auto& other : waiting.others) {
    other->Stop(StopBy::Terminate);
    other->Wait();
  }
}

// Nine rows by three signals, 27 tests. A new row in Cases() is picked up here without further
// change.
std::vector<Asked> EveryCaseAndSignal() {
  std::vector<Asked> all;
  for (std::size_t index = 0; index < Cases().size(); ++index) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) all.push_back({index, signal});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(ProgramWaitSignal, StopSignalTableTest,
                         ::testing::ValuesIn(EveryCaseAndSignal()),
                         [](const ::testing::TestParamInfo<Asked>& info) {
                           // For example, row 0 with SIGTERM is named PortHost_ForAnAccess_Term.
                           const WaitCase& waitCase = Cases()[info.param.waitCase];
                           const char* signal = info.param.signal == SIGTERM  ? "Term"
                                                : info.param.signal == SIGINT ? "Int"
                                                                              : "Hup";
                           return std::string(waitCase.program) + "_" + waitCase.wait + "_" +
                                  signal;
                         });

}  // namespace

}  // namespace portlink
