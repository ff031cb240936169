// port-bench run as a user runs it, against port-host, on the link's real names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "ObjectLayout.h"
#include "Port_SMDef.h"
#include "TestObjects.h"

using ::testing::MatchesRegex;
using ::testing::Optional;

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(180);
const char* const kLabels[] = {"Testing PC write ...", "Testing PD write ...", "Testing PD read ...",
                               "Testing all ..."};

// The whole output of a complete run, with each rate line's text standing as "<rate>".
std::string ExpectedRunOutput() {
  std::string expected = "Init\r\n";
  for (const char* label : kLabels) {
    expected += std::string(label) + "\r\n";
    for (int i = 2048; i <= 100000; i += 2048) expected += std::to_string(i) + " of 100000\r";
    expected += "<rate>";
  }
  return expected + "Close\r\n";
}

// Replaces every rate line of `output` by "<rate>" and collects the rates.
std::string WithRatesTakenOut(const std::string& output, std::vector<double>& rates) {
  static const std::regex rateLine(R"(( *)([0-9]+\.[0-9]{4}) CPS   \r\n)");
  std::string result;
  auto last = output.cbegin();
  for (std::sregex_iterator match(output.begin(), output.end(), rateLine), end; match != end; ++match) {
    const bool fillsTheField = (*match)[1].length() + (*match)[2].length() >= 10;
    const bool padsOnlyShortNumbers = (*match)[1].length() == 0 || (*match)[2].length() < 10;
    result.append(last, (*match)[0].first);
    result += fillsTheField && padsOnlyShortNumbers ? "<rate>" : "<badly aligned rate>";
    rates.push_back(std::stod((*match)[2].str()));
    last = (*match)[0].second;
  }
  return result.append(last, output.cend());
}

class PortBenchTest : public NamedObjectTest {
 protected:
  void SetUp() override {
    for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix, kRegionSuffix}) {
      Track(PortObjectName(kDefaultPortPrefix, suffix));
    }
  }

  static std::unique_ptr<ChildProcess> StartHost() {
    auto host = std::make_unique<ChildProcess>(std::vector<std::string>{kPortHost});
    EXPECT_EQ(host->ReadLine(), "port-host: serving Port1");
    return host;
  }

  static void StopHost(ChildProcess& host) {
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0);
  }

  // Checks a complete run's output byte for byte, but for the figures of the rates.
  static void ExpectCompleteRun(ChildProcess& bench) {
    const std::string output = bench.ReadAll(kRunTimeout);
    EXPECT_EQ(bench.Wait(), 0);
    std::vector<double> rates;
    EXPECT_EQ(WithRatesTakenOut(output, rates), ExpectedRunOutput());
    for (double rate : rates) EXPECT_GT(rate, 0.0);
  }
};

TEST_F(PortBenchTest, CompleteRunAgainstTheReferenceHost) {
  auto host = StartHost();
  ChildProcess bench({kPortBench});
  bench.CloseInput();
  ExpectCompleteRun(bench);
  StopHost(*host);
}

TEST_F(PortBenchTest, BenchmarkStartedBeforeTheHostWaitsForIt) {
  ChildProcess bench({kPortBench});
  bench.CloseInput();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(bench.IsRunning());
  auto host = StartHost();
  ExpectCompleteRun(bench);
  StopHost(*host);
}

TEST_F(PortBenchTest, EitherProgramKilledMidPhaseThenBothStartedAgainWorks) {
  for (const bool killBench : {true, false}) {
    SCOPED_TRACE(killBench ? "port-bench killed" : "port-host killed");
    {
      auto host = StartHost();
      ChildProcess bench({kPortBench});
      // Mid-phase: the second phase has begun.
      ASSERT_TRUE(bench.ReadUntil("Testing PD write ...\r\n2048 of 100000\r"));
      ChildProcess& victim = killBench ? bench : *host;
      ChildProcess& survivor = killBench ? *host : bench;
      victim.Signal(SIGKILL);
      EXPECT_EQ(victim.Wait(), 128 + SIGKILL);
      survivor.Signal(SIGTERM);
      EXPECT_THAT(survivor.Wait(), Optional(testing::AnyOf(0, 128 + SIGTERM)));
    }
    auto host = StartHost();
    ChildProcess bench({kPortBench});
    bench.CloseInput();
    ExpectCompleteRun(bench);
    StopHost(*host);
  }
}

TEST_F(PortBenchTest, RegionNameTakenByAnEventEndsInTheErrorReport) {
  const std::string region = PortObjectName(kDefaultPortPrefix, kRegionSuffix);
  THandledObject squatter(CreateEventA(nullptr, FALSE, FALSE, region.c_str()));
  ASSERT_NE(squatter.Handle(), nullptr);

  ChildProcess bench({kPortBench});
  bench.CloseInput();
  EXPECT_THAT(bench.ReadAll(),
              MatchesRegex("Exception Exception in module port-bench at [0-9A-F]{8}\\.\n"
                           "Error creating shared memory Port1SMPort_v1_1_SharedMemory \\(6\\)\\.\r\n"));
  EXPECT_EQ(bench.Wait(), 1);
}

TEST_F(PortBenchTest, RegionNameThatOthersCouldTouchEndsBothProgramsInTheErrorReport) {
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
                MatchesRegex("Exception Exception in module " + name + " at [0-9A-F]{8}\\.\n"
                             "Error creating shared memory Port1SMPort_v1_1_SharedMemory \\(5\\)\\.\r\n"));
    EXPECT_EQ(run.Wait(), 1);
  }
  EXPECT_EQ(unlink(region.c_str()), 0);
  EXPECT_EQ(unlink(target.c_str()), 0);
}

TEST_F(PortBenchTest, EventsThatCannotBeHadEndInOrderAfterOneInputLine) {
  std::vector<std::unique_ptr<TSharedMem>> squatters;
  for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix}) {
    squatters.push_back(std::make_unique<TSharedMem>(PortObjectName(kDefaultPortPrefix, suffix), 12));
  }

  ChildProcess bench({kPortBench});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(bench.IsRunning());  // waiting for its line
  bench.Write("\r\n");
  EXPECT_EQ(bench.ReadAll(), "Could not to create events...\r\nCould not init port...\r\n");
  EXPECT_EQ(bench.Wait(), 0);
}

}  // namespace
