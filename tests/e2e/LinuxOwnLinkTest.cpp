// What the Linux layer promises where Windows itself stands behind the objects, on links of
// the test's own: signals, output that cannot be written, and the roles' claims.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "HelperPaths.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TestObjects.h"

namespace portlink {

namespace {

using LinuxOwnLinkTest = NamedObjectTest;

bool LinkObjectsExist(const std::string& prefix) {
  for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix, kRegionSuffix}) {
    if (!ObjectExists(PortObjectName(prefix, suffix))) return false;
  }
  return true;
}

TEST_F(LinuxOwnLinkTest, BenchmarkStoppedWhileWaitingForAHostLeavesNoObjectBehind) {
  const std::string prefix = Prefix("waiting");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ChildProcess bench({kPortBench, "--prefix", prefix});
    ASSERT_TRUE(Eventually([&] { return LinkObjectsExist(prefix); }, std::chrono::seconds(10),
                           std::chrono::milliseconds(5)));
    ASSERT_EQ(kill(static_cast<pid_t>(bench.Pid()), signal), 0);
    EXPECT_EQ(bench.Wait(), 128 + signal);
    EXPECT_FALSE(LinkObjectsExist(prefix));
  }
}

TEST_F(LinuxOwnLinkTest, HostStoppedWithStatsReportsWhatItServedPerRegister) {
  const std::string prefix = Prefix("stats");
  ChildProcess host({kPortHost, "--prefix", prefix, "--stats", "--quiet"});
  ChildProcess bench(
      {kPortBench, "--prefix", prefix, "--accesses", "4096", "--phase", "all", "--no-wait"});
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

// As nohup and a non-interactive shell's background jobs start a program.
TEST_F(LinuxOwnLinkTest, StopSignalsIgnoredAtTheStartStayIgnored) {
  const std::string prefix = Prefix("nohup");
  const std::string ignoring = "trap '' HUP INT; exec ";
  auto host = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", ignoring + kPortHost + " --prefix " + prefix});
  ASSERT_EQ(host->ReadLine(), "port-host: serving " + prefix);
  ChildProcess bench({"/bin/sh", "-c", ignoring + kPortBench + " --prefix " + prefix});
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

// Every kind of run, with its results as text or JSON on a standard output that cannot be
// written, ends with status 1 and the one word for it.
TEST_F(LinuxOwnLinkTest, ResultsThatCannotBeWrittenEndWithStatusOneAndOneWord) {
  const std::string trace = testing::TempDir() + "/" + UniqueName("trace") + ".txt";
  std::ofstream(trace) << "# two accesses\n0.000 w 0x378 0x01\n10.000 r 0x379 0x7f\n";
  const struct {
    const char* what;
    std::string options;
  } kRuns[] = {
      {"a run's lines", "--phase pd-write --accesses 4096 --no-wait"},
      {"a run's JSON", "--phase pd-write --accesses 4096 --no-wait --json -"},
      {"a check's lines", "--check"},
      {"a check's JSON", "--check --json -"},
      {"a replay's lines", "--replay " + trace},
      {"a replay's JSON", "--replay " + trace + " --json -"},
  };
  const std::string prefix = Prefix("full");
  auto host = StartPortHost(prefix);
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    ChildProcess bench({"/bin/sh", "-c",
                        std::string("exec ") + kPortBench + " --prefix " + prefix + " " +
                            run.options + " 2>&1 >/dev/full"});
    EXPECT_EQ(bench.ReadAll(std::chrono::seconds(120)),
              "port-bench: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(bench.Wait(), 1);
  }
  StopPortHost(*host);
  std::remove(trace.c_str());
}

// With the results as JSON on standard output, the link's messages go to standard error.
TEST_F(LinuxOwnLinkTest, LinkMessagesStayOffStandardOutputThatCarriesTheResults) {
  const std::string prefix = Prefix("squatted");
  const std::vector<TSharedMem> squatters = SquatTheEventNames(prefix);
  const std::string bench =
      std::string("exec ") + kPortBench + " --prefix " + prefix + " --json - --no-wait";
  ChildProcess standardOutput({"/bin/sh", "-c", bench + " 2>/dev/null"});
  EXPECT_EQ(standardOutput.ReadAll(), "");
  EXPECT_EQ(standardOutput.Wait(), 1);
  ChildProcess standardError({"/bin/sh", "-c", bench + " 2>&1 >/dev/null"});
  EXPECT_EQ(standardError.ReadAll(), "Could not to create events...\r\nCould not init port...\r\n");
  EXPECT_EQ(standardError.Wait(), 1);
}

// Left to nobody by the kill, the claim goes when the host, which serves on, closes the
// link after the program (it holds the program's role for that moment).
TEST_F(LinuxOwnLinkTest, KilledProgramsClaimGoesOnceTheHostHasClosedTheLinkAfterIt) {
  const std::string prefix = Prefix("killed");
  const std::string claim = PortObjectName(prefix, kProgramClaimSuffix);
  auto host = StartPortHost(prefix);
  ChildProcess bench({kPortBench, "--prefix", prefix});
  ASSERT_TRUE(bench.ReadUntil(ProgressText(2)));
  bench.Stop(StopBy::Kill);
  EXPECT_EQ(bench.Wait(), ChildProcess::StatusWhenEndedBy(StopBy::Kill));
  EXPECT_TRUE(Eventually([&] { return !ObjectExists(claim); }, std::chrono::seconds(10),
                         std::chrono::milliseconds(5)));
  EXPECT_TRUE(host->IsRunning());
  StopPortHost(*host);
  EXPECT_FALSE(ObjectExists(claim));
}

// Whoever looks whether a host is there holds the host's claim for a moment; a host that
// claims the link in that moment is not refused for it.
TEST_F(LinuxOwnLinkTest, HostThatClaimsWhileOthersLookIsNotRefused) {
  const std::string prefix = Prefix("looked-at");
  std::atomic<bool> looking{true};
  std::thread watcher([&] {
    while (looking.load()) static_cast<void>(IsRoleClaimed(prefix, LinkRole::Host));
  });
  for (int start = 0; start < 20; ++start) {
    auto host = StartPortHost(prefix);
    StopPortHost(*host);
  }
  looking.store(false);
  watcher.join();
}

}  // namespace

}  // namespace portlink
