// What the Linux layer promises where Windows itself stands behind the objects: runs cut
// short leave nothing that spoils the next, and objects that others could touch are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Matchers.h"
#include "HelperPaths.h"
#include "ObjectLayout.h"
#include "Port_SMDef.h"
#include "TestObjects.h"


namespace {

using LinuxLinkTest = DefaultLinkTest;

TEST_F(LinuxLinkTest, RegionNameThatOthersCouldTouchEndsBothProgramsInTheErrorReport) {
  const std::string region = std::string(kObjectDirectory) + kObjectFilePrefix +
                             PortObjectName(kDefaultPortPrefix, kRegionSuffix);
  const std::string target = region + ".target";
  ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(symlink(target.c_str(), region.c_str()), 0);

  for (const char* program : {kPortBench, kPortHost}) {
    ChildProcess run({program});
    run.CloseInput();
    const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
    EXPECT_THAT(run.ReadAll(),
                FullyMatches("Exception Exception in module " + name + " at [0-9A-F]{8}\\.\n"
                             "Error creating shared memory Port1SMPort_v1_1_SharedMemory \\(5\\)\\.\r\n"));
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

}  // namespace
