// The long runs: many interrupted runs, many checked accesses, a long input line.
// SOAK_RUNS and SOAK_ACCESSES scale the first two (defaults 200 and 10000000).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <thread>
#include <vector>

#include "BenchRuns.h"
#include "CheckedLoad.h"
#include "ChildProcess.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "Phases.h"
#include "PortObjects.h"
#include "TestObjects.h"

namespace portlink {

namespace {

// An unset variable gives the fallback. A value that doesn't start with a number gives 0 through
// atol, and a loop bounded by it then makes no passes.
long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : fallback;
}

using SoakTest = DefaultLinkTest;

TEST_F(SoakTest, RunsInterruptedAtRandomPointsAreEachFollowedByACompleteRun) {
  const long runs = Setting("SOAK_RUNS", 200);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // Indexed by run % 4, so Kill takes two of every four runs (0 and 1), Terminate run 2 and
  // Interrupt run 3.
  const StopBy stops[] = {StopBy::Kill, StopBy::Kill, StopBy::Terminate, StopBy::Interrupt};
  // Stops after the first failing run, so that the trace below names that run and later ones don't
  // bury it.
  for (long run = 0; run < runs && !HasFailure(); ++run) {
    const Interruption interruption = RandomInterruption(
        random, stops[run % 4], std::uniform_int_distribution(0, 1)(random) == 1);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": " +
                 interruption.Describe());
    RunInterrupted(interruption);
    // Runs straight after the interruption, so whatever the interrupted run left behind has to be
    // survivable.
    RunToCompletion();
  }
  std::cout << "interrupted and complete runs: " << runs << " each, seed " << seed << std::endl;
}

// port-host with its counts, which it reports when it is stopped.
std::unique_ptr<ChildProcess> StartCountingHost() {
  auto host = std::make_unique<ChildProcess>(std::vector<std::string>{kPortHost, "--stats"});
  // Waiting for this line means that callers get a host which has already announced its port.
  EXPECT_EQ(host->ReadLine(), "port-host: serving Port1");
  return host;
}

// Stops the host by `by` and hands back how many accesses it served.
long StopAndCount(ChildProcess& host, StopBy by) {
  // The count is written on stopping, so the order is stop, wait, then read. The expected exit
  // code 0 limits `by` to stops the host can handle itself.
  host.Stop(by);
  EXPECT_EQ(host.Wait(), 0);
  static const std::regex served("port-host: served ([0-9]+) accesses\n");
  const std::string report = host.ReadAll();
  std::smatch match;
  if (!std::regex_search(report, match, served)) {
    ADD_FAILURE() << "no count in: " << report;
    return 0;
  }
  return std::stol(match[1].str());
}

TEST_F(SoakTest, HostsHandOverARunningBenchmarkAndNoAccessIsLostOrDoubled) {
  const long handovers = Setting("SOAK_HANDOVERS", 100);
  constexpr int kHandoversPerRun = 5;
  // Phases 1 to 3 make one access an iteration, phase 4 three.
  constexpr long kAccessesPerRun = 6L * kIterationsPerPhase;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  long done = 0;
  // `done` is checked only between runs, so the last run may overshoot: from 98 of 100 it can end
  // at 103.
  for (long run = 0; done < handovers && !HasFailure(); ++run) {
    // Points of the run, in order: the progress texts 1 to 4 x 48 of the whole run.
    std::vector<int> points(kHandoversPerRun);
    std::uniform_int_distribution<int> point(1, 4 * kProgressTextsPerPhase);
    for (int& at : points) at = point(random);
    // The output is read forwards only, so the points must ascend. Sorting also puts equal points
    // side by side, which std::unique needs; a run with duplicates makes fewer than five
    // handovers.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run));

    auto host = StartCountingHost();
    ChildProcess bench({kPortBench});
    bench.CloseInput();
    std::string output;
    long served = 0;
    for (const int at : points) {
      // With 48 texts a phase, point 48 is phase 1, text 48, and point 49 is phase 2, text 1.
      const int phase = (at - 1) / kProgressTextsPerPhase + 1;
      const int progress = (at - 1) % kProgressTextsPerPhase + 1;
      // The label first, so that the progress text is the one of the right phase.
      while (output.find(kPhaseLabels[phase - 1]) == std::string::npos) {
        const auto read = bench.ReadThrough("\r\n");
        ASSERT_TRUE(read.has_value());
        output += *read;
      }
      const std::size_t labelAt = output.find(kPhaseLabels[phase - 1]);
      // The search starts at the label because each phase repeats the same texts. A text already
      // in `output` must not be waited for again, as it has been consumed from the pipe.
      if (output.find(ProgressText(progress), labelAt) == std::string::npos) {
        const auto read = bench.ReadThrough(ProgressText(progress));
        ASSERT_TRUE(read.has_value());
        output += *read;
      }
      // The benchmark keeps running while no host serves, until the next one starts. Each host's
      // count goes into `served`, and the kind of stop alternates.
      served += StopAndCount(*host, done % 2 == 0 ? StopBy::Terminate : StopBy::Interrupt);
      host = StartCountingHost();
      ++done;
    }
    output += bench.ReadAll(std::chrono::seconds(180));
    EXPECT_EQ(bench.Wait(), 0);
    ExpectCompleteRunOutput(output);
    served += StopAndCount(*host, StopBy::Terminate);
    // The sum over all hosts of the run: a lost access makes it too small, one served twice too
    // large.
    EXPECT_EQ(served, kAccessesPerRun);
  }
  std::cout << "graceful handovers: " << done << ", each run complete, seed " << seed << std::endl;
}

TEST_F(SoakTest, EveryAccessOfALongLoadIsAnsweredOnceAndRight) {
  const std::string prefix = UniqueName("soak");
  for (const std::string& name : LinkObjectNames(prefix)) Track(name);
  const CheckedLoadResult load = RunCheckedLoad(prefix, Setting("SOAK_ACCESSES", 10000000));
  EXPECT_EQ(load.wrongAnswers, 0);
  // Compares the host's own count with the program's, so an access served twice shows even if its
  // answer was right.
  EXPECT_EQ(load.hostReport, "served " + std::to_string(load.accesses) + " mismatches 0");
  // The bound doesn't scale with the accesses: at 10000000, a leak of one byte each would already
  // be about 9766 KiB.
  EXPECT_LE(load.hostGrowthKib, 256);
  EXPECT_LE(load.programGrowthKib, 256);
  std::cout << "accesses checked: " << load.accesses << ", wrong answers " << load.wrongAnswers
            << ", host: " << load.hostReport << ", memory growth host " << load.hostGrowthKib
            << " KiB, program " << load.programGrowthKib << " KiB" << std::endl;
}

TEST_F(SoakTest, FinalReadTakesAGibibyteWithoutALineEndInConstantMemory) {
  // Held in a variable so that it lasts through both measurements.
  const auto squatters = SquatTheEventNames();
  long peakKib[2] = {0, 0};
  for (const long chunks : {0L, 16384L}) {  // of 64 KiB: nothing, then 1 GiB
    peakKib[chunks == 0 ? 0 : 1] = PeakKibOfFinalRead("", chunks, std::chrono::minutes(5));
  }
  // The run without input is the baseline. The 4 MiB of slack is 1/256 of the input, so keeping
  // even that share of it in memory would fail.
  EXPECT_LT(peakKib[1], peakKib[0] + 4096);
  std::cout << "peak memory: " << peakKib[0] << " KiB without input, " << peakKib[1]
            << " KiB after 1 GiB" << std::endl;
}

}  // namespace

}  // namespace portlink
