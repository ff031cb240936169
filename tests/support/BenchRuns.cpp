#include "BenchRuns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "HelperPaths.h"
#include "Port_SMDef.h"

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(180);
const char* const kLabels[] = {"Testing PC write ...", "Testing PD write ...", "Testing PD read ...",
                               "Testing all ..."};

std::string ProgressText(int progress) { return std::to_string(2048 * progress) + " of 100000\r"; }

// The whole output of a complete run, with each rate line's text standing as "<rate>".
std::string ExpectedRunOutput() {
  std::string expected = "Init\r\n";
  for (const char* label : kLabels) {
    expected += std::string(label) + "\r\n";
    for (int progress = 1; progress <= 48; ++progress) expected += ProgressText(progress);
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
    const auto blanks = (*match)[1].length();
    const auto digits = (*match)[2].length();
    const bool aligned = blanks + digits >= 10 && (blanks == 0 || blanks + digits == 10);
    result.append(last, (*match)[0].first);
    result += aligned ? "<rate>" : "<badly aligned rate>";
    rates.push_back(std::stod((*match)[2].str()));
    last = (*match)[0].second;
  }
  return result.append(last, output.cend());
}

}  // namespace

void DefaultLinkTest::SetUp() {
  for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix, kRegionSuffix}) {
    Track(PortObjectName(kDefaultPortPrefix, suffix));
  }
}

std::vector<std::unique_ptr<TSharedMem>> SquatTheEventNames() {
  std::vector<std::unique_ptr<TSharedMem>> squatters;
  for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix}) {
    squatters.push_back(std::make_unique<TSharedMem>(PortObjectName(kDefaultPortPrefix, suffix), 12));
  }
  return squatters;
}

std::unique_ptr<ChildProcess> StartPortHost() {
  auto host = std::make_unique<ChildProcess>(std::vector<std::string>{kPortHost});
  EXPECT_EQ(host->ReadLine(), "port-host: serving Port1");
  return host;
}

void StopPortHost(ChildProcess& host) {
  host.Stop(StopBy::Terminate);
  EXPECT_EQ(host.Wait(), ChildProcess::CanBeAskedToStop()
                             ? 0
                             : ChildProcess::StatusWhenEndedBy(StopBy::Terminate));
}

void ExpectCompleteRun(ChildProcess& bench) {
  const std::string output = bench.ReadAll(kRunTimeout);
  EXPECT_EQ(bench.Wait(), 0);
  std::vector<double> rates;
  EXPECT_EQ(WithRatesTakenOut(output, rates), ExpectedRunOutput());
  for (double rate : rates) EXPECT_GT(rate, 0.0);
}

void RunToCompletion() {
  auto host = StartPortHost();
  ChildProcess bench({kPortBench});
  bench.CloseInput();
  ExpectCompleteRun(bench);
  StopPortHost(*host);
}

std::string Interruption::Describe() const {
  const char* const how[] = {"killing", "terminating", "interrupting"};
  return std::string(how[static_cast<int>(by)]) + " " + (stopBench ? "port-bench" : "port-host") +
         " in phase " + std::to_string(phase) + " at progress " + std::to_string(progress);
}

Interruption RandomInterruption(std::mt19937& random, StopBy by, bool stopBench) {
  return {by, stopBench, std::uniform_int_distribution(1, 4)(random),
          std::uniform_int_distribution(1, 48)(random)};
}

void RunInterrupted(const Interruption& interruption) {
  auto host = StartPortHost();
  ChildProcess bench({kPortBench});
  ASSERT_TRUE(bench.ReadUntil(std::string(kLabels[interruption.phase - 1]) + "\r\n"));
  ASSERT_TRUE(bench.ReadUntil(ProgressText(interruption.progress)));
  ChildProcess& victim = interruption.stopBench ? bench : *host;
  ChildProcess& survivor = interruption.stopBench ? *host : bench;
  victim.Stop(interruption.by);
  // port-host stops cleanly when asked to; everything else just ends.
  const bool cleanStop = !interruption.stopBench && interruption.by != StopBy::Kill &&
                         ChildProcess::CanBeAskedToStop();
  EXPECT_EQ(victim.Wait(), cleanStop ? 0 : ChildProcess::StatusWhenEndedBy(interruption.by));
  survivor.Stop(StopBy::Terminate);
  EXPECT_THAT(survivor.Wait(), testing::Optional(testing::AnyOf(
                                   0, ChildProcess::StatusWhenEndedBy(StopBy::Terminate))));
}
