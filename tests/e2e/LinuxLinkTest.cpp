// What the Linux layer promises where Windows itself stands behind the objects: runs cut
// short leave nothing that spoils the next, and objects that others could touch are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "Matchers.h"
#include "ObjectLayout.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TestObjects.h"

namespace portlink {

namespace {

using LinuxLinkTest = DefaultLinkTest;

TEST_F(LinuxLinkTest, RegionNameThatOthersCouldTouchEndsBothProgramsInTheErrorReport) {
  const std::string region = ObjectFilePath(PortObjectName(kDefaultPortPrefix, kRegionSuffix));
  const std::string target = region + ".target";
  ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(symlink(target.c_str(), region.c_str()), 0);

  // The classic run's report keeps its form; port-host's says what is in the way.
  const struct {
    const char* program;
    const char* name;
    std::string explanation;
  } kPrograms[] = {{kPortBench, "port-bench", ""},
                   {kPortHost, "port-host",
                    ": " + region +
                        " is a symbolic link (owned by root (uid 0), mode 0777), "
                        "not an object's file: remove it, or use another prefix"}};
  for (const auto& each : kPrograms) {
    if (!each.explanation.empty() && geteuid() != 0) continue;  // the owner's name is root's
    ChildProcess run({each.program});
    run.CloseInput();
    EXPECT_THAT(
        run.ReadAll(),
        IsErrorReport(each.name, "Exception",
                      WithErrorCode("Error creating shared memory Port1SMPort_v1_1_SharedMemory",
                                    ERROR_ACCESS_DENIED) +
                          each.explanation + "."));
    EXPECT_EQ(run.Wait(), 1);
  }
  EXPECT_EQ(unlink(region.c_str()), 0);
  EXPECT_EQ(unlink(target.c_str()), 0);
}

bool LinkObjectsExist() {
  for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix, kRegionSuffix}) {
    if (!ObjectExists(PortObjectName(kDefaultPortPrefix, suffix))) return false;
  }
  return true;
}

TEST_F(LinuxLinkTest, BenchmarkStoppedWhileWaitingForAHostLeavesNoObjectBehind) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ChildProcess bench({kPortBench});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!LinkObjectsExist() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(LinkObjectsExist());
    ASSERT_EQ(kill(static_cast<pid_t>(bench.Pid()), signal), 0);
    EXPECT_EQ(bench.Wait(), 128 + signal);
    EXPECT_FALSE(LinkObjectsExist());
  }
}

TEST_F(LinuxLinkTest, HostStoppedWithStatsReportsWhatItServedPerRegister) {
  ChildProcess host({kPortHost, "--stats", "--quiet"});
  ChildProcess bench({kPortBench, "--accesses", "4096", "--phase", "all", "--no-wait"});
  bench.ReadAll();
  ASSERT_EQ(bench.Wait(), 0);
  host.Stop(StopBy::Terminate);
  EXPECT_THAT(host.ReadAll(),
              testing::MatchesRegex("port-host: served 12288 accesses\n"
                                    "port-host:   0x378 data: 4096 writes, 4096 reads\n"
                                    "port-host:   0x379 status: 0 writes, 0 reads\n"
                                    "port-host:   0x37A control: 4096 writes, 0 reads\n"
                                    "port-host: service time: min .* us\n"));
  EXPECT_EQ(host.Wait(), 0);
}

TEST_F(LinuxLinkTest, RunInterruptedAtARandomPointIsFollowedByACompleteRun) {
  std::mt19937 random(std::random_device{}());
  for (const StopBy by : {StopBy::Kill, StopBy::Terminate, StopBy::Interrupt}) {
    for (const bool stopBench : {true, false}) {
      const Interruption interruption = RandomInterruption(random, by, stopBench);
      SCOPED_TRACE(interruption.Describe());
      RunInterrupted(interruption);
      RunToCompletion();
    }
  }
}

const HostProgram kHostPrograms[] = {{"port-host", kPortHost}, {"c-host", kCHost}};

// SIGTERM and SIGINT ask a host to stop; a next one that claims the link at once takes
// over the run: three times in one run, at different points, and nothing is lost (a lost
// access would leave the run waiting for ever).
TEST_F(LinuxLinkTest, HostStoppedInTheMiddleOfARunHandsOverToTheNextOne) {
  for (const HostProgram& kind : kHostPrograms) {
    for (const StopBy by : {StopBy::Terminate, StopBy::Interrupt}) {
      SCOPED_TRACE(std::string(kind.name) +
                   (by == StopBy::Terminate ? " by SIGTERM" : " by SIGINT"));
      auto host = StartServing(kind);
      ChildProcess bench({kPortBench});
      bench.CloseInput();
      std::string output;
      for (int phase = 1; phase <= 3; ++phase) {
        const auto read = bench.ReadThrough(ProgressText(8 * phase));
        ASSERT_TRUE(read.has_value());
        output += *read;
        host->Stop(by);
        EXPECT_EQ(host->Wait(), 0);
        host = StartServing(kind);
      }
      output += bench.ReadAll(std::chrono::seconds(120));
      EXPECT_EQ(bench.Wait(), 0);
      ExpectCompleteRunOutput(output);
      StopPortHost(*host);
    }
  }
}

TEST_F(LinuxLinkTest, HostStoppedForGoodIsReportedWithinSeconds) {
  auto host = StartPortHost();
  ChildProcess bench({kPortBench});
  bench.CloseInput();
  ASSERT_TRUE(bench.ReadUntil(ProgressText(10)));
  host->Stop(StopBy::Terminate);
  EXPECT_EQ(host->Wait(), 0);
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_THAT(bench.ReadAll(), testing::HasSubstr("The port host stopped."));
  EXPECT_EQ(bench.Wait(), 1);
  // About two seconds; the bound is far above it and far below any time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30));
}

// As nohup and a non-interactive shell's background jobs start a program.
TEST_F(LinuxLinkTest, StopSignalsIgnoredAtTheStartStayIgnored) {
  auto host = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", std::string("trap '' HUP INT; exec ") + kPortHost});
  ASSERT_EQ(host->ReadLine(), "port-host: serving Port1");
  ChildProcess bench({"/bin/sh", "-c", std::string("trap '' HUP INT; exec ") + kPortBench});
  ASSERT_TRUE(bench.ReadUntil("Close\r\n", std::chrono::seconds(120)));
  for (ChildProcess* program : {host.get(), &bench}) {
    for (const int signal : {SIGHUP, SIGINT}) {
      ASSERT_EQ(kill(static_cast<pid_t>(program->Pid()), signal), 0);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(bench.IsRunning());
  EXPECT_TRUE(host->IsRunning());
  bench.CloseInput();
  EXPECT_EQ(bench.Wait(), 0);
  // SIGTERM was not ignored: it still stops the host in order.
  StopPortHost(*host);
}

// Output to a file goes out in blocks; stopped at its final read, the program has written
// all of its results already.
TEST_F(LinuxLinkTest, ResultsReachAFileBeforeTheFinalReadThatASignalEnds) {
  const std::string file = testing::TempDir() + "/" + UniqueName("output");
  auto host = StartPortHost();
  ChildProcess bench({"/bin/sh", "-c", std::string("exec ") + kPortBench + " >" + file});
  std::string output;
  for (int tries = 0; tries < 1200 && output.find("Close\r\n") == std::string::npos; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(file, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_TRUE(bench.IsRunning());
  bench.Stop(StopBy::Terminate);
  EXPECT_EQ(bench.Wait(), 128 + SIGTERM);
  ExpectCompleteRunOutput(output);
  StopPortHost(*host);
  std::remove(file.c_str());
}

TEST_F(LinuxLinkTest, ResultsThatCannotBeWrittenEndWithStatusOne) {
  auto host = StartPortHost();
  const std::string run = std::string("exec ") + kPortBench +
                          " --json - --phase pd-write --accesses 4096 --no-wait 2>&1 >/dev/full";
  ChildProcess bench({"/bin/sh", "-c", run});
  EXPECT_EQ(bench.ReadAll(),
            "port-bench: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(bench.Wait(), 1);
  StopPortHost(*host);
}

// With the results as JSON on standard output, the link's messages go to standard error.
TEST_F(LinuxLinkTest, LinkMessagesStayOffStandardOutputThatCarriesTheResults) {
  const std::vector<TSharedMem> squatters = SquatTheEventNames();
  const std::string bench = std::string("exec ") + kPortBench + " --json - --no-wait";
  ChildProcess standardOutput({"/bin/sh", "-c", bench + " 2>/dev/null"});
  EXPECT_EQ(standardOutput.ReadAll(), "");
  EXPECT_EQ(standardOutput.Wait(), 1);
  ChildProcess standardError({"/bin/sh", "-c", bench + " 2>&1 >/dev/null"});
  EXPECT_EQ(standardError.ReadAll(), "Could not to create events...\r\nCould not init port...\r\n");
  EXPECT_EQ(standardError.Wait(), 1);
}

TEST_F(LinuxLinkTest, KilledProgramsClaimGoesWhenTheHostLetsGoOfTheLink) {
  const std::string claim = PortObjectName(kDefaultPortPrefix, kProgramClaimSuffix);
  auto host = StartPortHost();
  ChildProcess bench({kPortBench});
  ASSERT_TRUE(bench.ReadUntil(ProgressText(2)));
  bench.Stop(StopBy::Kill);
  EXPECT_EQ(bench.Wait(), ChildProcess::StatusWhenEndedBy(StopBy::Kill));
  EXPECT_TRUE(ObjectExists(claim));  // left to nobody by the kill
  StopPortHost(*host);
  EXPECT_FALSE(ObjectExists(claim));
}

// Whoever looks whether a host is there holds the host's claim for a moment; a host that
// claims the link in that moment is not refused for it.
TEST_F(LinuxLinkTest, HostThatClaimsWhileOthersLookIsNotRefused) {
  std::atomic<bool> looking{true};
  std::thread watcher([&] {
    while (looking.load()) static_cast<void>(IsRoleClaimed(kDefaultPortPrefix, LinkRole::Host));
  });
  for (int start = 0; start < 20; ++start) {
    auto host = StartPortHost();
    StopPortHost(*host);
  }
  looking.store(false);
  watcher.join();
}

}  // namespace

}  // namespace portlink
