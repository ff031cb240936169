// port-bench run as a user runs it, against port-host, on the link's real names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <thread>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Matchers.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "Port_SMDef.h"
#include "TestObjects.h"


namespace {

using PortBenchTest = DefaultLinkTest;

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

TEST_F(PortBenchTest, RegionNameTakenByAnEventEndsInTheErrorReport) {
  const std::string region = PortObjectName(kDefaultPortPrefix, kRegionSuffix);
  THandledObject squatter(CreateEventA(nullptr, FALSE, FALSE, region.c_str()));
  ASSERT_NE(squatter.Handle(), nullptr);

  ChildProcess bench({kPortBench});
  bench.CloseInput();
  EXPECT_THAT(bench.ReadAll(),
              FullyMatches("Exception Exception in module port-bench(\\.exe)? at [0-9A-F]{8}\\.\n"
                           "Error creating shared memory Port1SMPort_v1_1_SharedMemory \\(6\\)\\.\r\n"));
  EXPECT_EQ(bench.Wait(), 1);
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
  const std::string chunk(64 << 10, 'x');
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
    ChildProcess bench({kPortBench});
    std::thread feeder([&] {
      bench.Write(input.input);
      for (int i = 0; i < input.chunks; ++i) bench.Write(chunk);
      bench.CloseInput();
    });
    EXPECT_EQ(bench.ReadAll(), "Could not to create events...\r\nCould not init port...\r\n");
    feeder.join();
    EXPECT_EQ(bench.Wait(), 0);
    long& peak = input.chunks == 0 ? shortInputKib : longInputKib;
    peak = std::max(peak, bench.MaxResidentKib());
  }
  // The long line took no more memory than the short inputs, give or take a few pages.
  EXPECT_LT(longInputKib, shortInputKib + 4096);
}

}  // namespace
