// The long runs: many interrupted runs, many checked accesses, a long input line.
// SOAK_RUNS and SOAK_ACCESSES scale the first two (defaults 200 and 10000000).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "BenchRuns.h"
#include "CheckedLoad.h"
#include "ChildProcess.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "Port_SMDef.h"
#include "TestObjects.h"

namespace {

long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : fallback;
}

using SoakTest = DefaultLinkTest;

TEST_F(SoakTest, RunsInterruptedAtRandomPointsAreEachFollowedByACompleteRun) {
  const long runs = Setting("SOAK_RUNS", 200);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  const StopBy stops[] = {StopBy::Kill, StopBy::Kill, StopBy::Terminate, StopBy::Interrupt};
  for (long run = 0; run < runs && !HasFailure(); ++run) {
    const Interruption interruption = RandomInterruption(
        random, stops[run % 4], std::uniform_int_distribution(0, 1)(random) == 1);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": " +
                 interruption.Describe());
    RunInterrupted(interruption);
    RunToCompletion();
  }
  std::cout << "interrupted and complete runs: " << runs << " each, seed " << seed << std::endl;
}

TEST_F(SoakTest, EveryAccessOfALongLoadIsAnsweredOnceAndRight) {
  const std::string prefix = UniqueName("soak");
  for (const std::string& name : LinkObjectNames(prefix)) Track(name);
  const CheckedLoadResult load = RunCheckedLoad(prefix, Setting("SOAK_ACCESSES", 10000000));
  EXPECT_EQ(load.wrongAnswers, 0);
  EXPECT_EQ(load.hostReport, "served " + std::to_string(load.accesses) + " mismatches 0");
  EXPECT_LE(load.hostGrowthKib, 256);
  EXPECT_LE(load.programGrowthKib, 256);
  std::cout << "accesses checked: " << load.accesses << ", wrong answers " << load.wrongAnswers
            << ", host: " << load.hostReport << ", memory growth host " << load.hostGrowthKib
            << " KiB, program " << load.programGrowthKib << " KiB" << std::endl;
}

TEST_F(SoakTest, FinalReadTakesAGibibyteWithoutALineEndInConstantMemory) {
  const auto squatters = SquatTheEventNames();
  long peakKib[2] = {0, 0};
  for (const long chunks : {0L, 16384L}) {  // of 64 KiB: nothing, then 1 GiB
    peakKib[chunks == 0 ? 0 : 1] = PeakKibOfFinalRead("", chunks, std::chrono::minutes(5));
  }
  EXPECT_LT(peakKib[1], peakKib[0] + 4096);
  std::cout << "peak memory: " << peakKib[0] << " KiB without input, " << peakKib[1]
            << " KiB after 1 GiB" << std::endl;
}

}  // namespace
