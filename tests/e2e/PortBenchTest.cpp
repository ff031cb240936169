// port-bench's run with no arguments, as a user runs it, against port-host, on the link's
// real names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "Matchers.h"
#include "ObjectCalls.h"
#include "PortObjects.h"
#include "TestObjects.h"

namespace portlink {

namespace {

using PortBenchTest = DefaultLinkTest;

// Runs `program` (named `name` in the report) with no input and checks that it ends in
// the error report with `message` and status 1.
void ExpectEndsInReport(const char* program, const char* name, const std::string& message) {
  ChildProcess run({program});
  run.CloseInput();
  EXPECT_THAT(run.ReadAll(), IsUnhandledErrorReport(name, "Exception", message));
  EXPECT_EQ(run.Wait(), 1);
}

TEST_F(PortBenchTest, CompleteRunAgainstTheReferenceHost) { RunToCompletion(); }

TEST_F(PortBenchTest, BenchmarkStartedBeforeTheHostWaitsForIt) {
  ChildProcess bench({kPortBench});
  bench.CloseInput();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(bench.IsRunning());
  auto host = StartPortHost();
  ExpectCompleteRun(bench);
  StopPortHost(*host);
}

// The classic run's output and standard error, read together, are the run's alone: the
// notice of a long wait is for a terminal.
TEST_F(PortBenchTest, ClassicRunSaysNothingOfItsWaitWhereStandardErrorIsNoTerminal) {
  ChildProcess bench({kPortBench}, /*withStandardError=*/true);
  bench.CloseInput();
  // Twice the time after which a run with options speaks.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto host = StartPortHost();
  ExpectCompleteRun(bench);
  StopPortHost(*host);
}

TEST_F(PortBenchTest, RegionNameTakenByAnEventEndsInTheUnhandledErrorReport) {
  const std::string region = PortObjectName(kDefaultPortPrefix, kRegionSuffix);
  THandledObject squatter(MakeEvent(region.c_str()));
  ASSERT_NE(squatter.Handle(), nullptr);

  ExpectEndsInReport(
      kPortBench, "port-bench",
      WithErrorCode("Error creating shared memory " + region, ERROR_INVALID_HANDLE) + ".");
}

TEST_F(PortBenchTest, EventsThatCannotBeHadEndInOrderAfterOneInputLine) {
  const auto squatters = SquatTheEventNames();
  ChildProcess bench({kPortBench});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(bench.IsRunning());  // waiting for its line
  bench.Write("\r\n");
  EXPECT_EQ(bench.ReadAll(), "Could not to create events...\r\nCould not init port...\r\n");
  EXPECT_EQ(bench.Wait(), 0);
}

TEST_F(PortBenchTest, FinalReadEndsOnAnyInputInConstantMemory) {
  const auto squatters = SquatTheEventNames();
  const struct {
    const char* what;
    std::string input;
    int chunks;  // of 64 KiB without a line end, after the input
  } inputs[] = {
      {"end of input at once", "", 0},
      {"CR LF", "\r\n", 0},
      {"a bare LF", "\n", 0},
      {"text and a CR before the end", "some text\r", 0},
      {"binary bytes", std::string("\0\x01\xff\x1b[2J\x7f\r\n\0", 10), 0},
      {"64 MiB without a line end", "", 1024},
  };
  long shortInputKib = 0;
  long longInputKib = 0;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.what);
    long& peak = input.chunks == 0 ? shortInputKib : longInputKib;
    peak = std::max(peak, PeakKibOfFinalRead(input.input, input.chunks));
  }
  // The long line took no more memory than the short inputs, give or take a few pages.
  EXPECT_LT(longInputKib, shortInputKib + 4096);
}

}  // namespace

}  // namespace portlink
