// What the Linux layer promises where Windows itself stands behind the objects, for the run
// with no arguments on the link's real names: runs cut short leave nothing that spoils the
// next, and objects that others could touch are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Eventually.h"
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

TEST_F(LinuxLinkTest, RegionNameThatOthersCouldTouchEndsBothProgramsInTheUnhandledErrorReport) {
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
    EXPECT_THAT(run.ReadAll(),
                IsUnhandledErrorReport(
                    each.name, "Exception",
                    WithErrorCode("Error creating shared memory Port1SMPort_v1_1_SharedMemory",
                                  ERROR_ACCESS_DENIED) +
                        each.explanation + "."));
    EXPECT_EQ(run.Wait(), 1);
  }
  EXPECT_EQ(unlink(region.c_str()), 0);
  EXPECT_EQ(unlink(target.c_str()), 0);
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

// Output to a file goes out in blocks; stopped at its final read, the program has written
// all of its results already.
TEST_F(LinuxLinkTest, ResultsReachAFileBeforeTheFinalReadThatASignalEnds) {
  const std::string file = testing::TempDir() + "/" + UniqueName("output");
  auto host = StartPortHost();
  ChildProcess bench({"/bin/sh", "-c", std::string("exec ") + kPortBench + " >" + file});
  std::string output;
  Eventually(
      [&] {
        std::ifstream in(file, std::ios::binary);
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return output.find("Close\r\n") != std::string::npos;
      },
      std::chrono::minutes(2), std::chrono::milliseconds(100));
  EXPECT_TRUE(bench.IsRunning());
  bench.Stop(StopBy::Terminate);
  EXPECT_EQ(bench.Wait(), 128 + SIGTERM);
  ExpectCompleteRunOutput(output);
  StopPortHost(*host);
  std::remove(file.c_str());
}

}  // namespace

}  // namespace portlink
