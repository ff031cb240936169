// What the Linux layer promises where Windows itself stands behind the objects: runs cut
// short leave nothing that spoils the next, and objects that others could touch are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "Matchers.h"
#include "ObjectLayout.h"
#include "Port_SMDef.h"
#include "TestObjects.h"

namespace {

using LinuxLinkTest = DefaultLinkTest;

TEST_F(LinuxLinkTest, RegionNameThatOthersCouldTouchEndsBothProgramsInTheErrorReport) {
  const std::string region = ObjectFilePath(PortObjectName(kDefaultPortPrefix, kRegionSuffix));
  const std::string target = region + ".target";
  ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(symlink(target.c_str(), region.c_str()), 0);

  for (const char* program : {kPortBench, kPortHost}) {
    ChildProcess run({program});
    run.CloseInput();
    const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
    EXPECT_THAT(
        run.ReadAll(),
        IsErrorReport(name, "Exception",
                      WithErrorCode("Error creating shared memory Port1SMPort_v1_1_SharedMemory",
                                    ERROR_ACCESS_DENIED) +
                          "."));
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

}  // namespace
