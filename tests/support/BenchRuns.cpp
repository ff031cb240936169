#include "BenchRuns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include <thread>

#include "Eventually.h"
#include "HelperPaths.h"
#include "Phases.h"
#include "PortObjects.h"

namespace portlink {

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(180);

// The whole output of a complete run, with each rate line's text standing as "<rate>".
std::string ExpectedRunOutput() {
  std::string expected = "Init\r\n";
  for (const char* label : kPhaseLabels) {
    expected += std::string(label) + "\r\n";
    for (int progress = 1; progress <= kProgressTextsPerPhase; ++progress) {
      expected += ProgressText(progress);
    }
    expected += "<rate>";
  }
  return expected + "Close\r\n";
}

// Replaces every rate line of `output` by "<rate>" and collects the rates.
std::string WithRatesTakenOut(const std::string& output, std::vector<double>& rates) {
  static const std::regex rateLine(R"(( *)([0-9]+\.[0-9]{4}) CPS   \r\n)");
  std::string result;
  auto last = output.cbegin();
  for (std::sregex_iterator match(output.begin(), output.end(), rateLine), end; match != end;
       ++match) {
    // A rate is right-aligned in ten columns, its leading blanks counted in. "1234.5678" has 9
    // characters and needs exactly one blank; "123456.7890" has 11, overflows the field and must
    // have none. A wrong width yields the other mark, so the comparison with the expected output
    // fails and shows where.
    const auto blanks = (*match)[1].length();
    const auto digits = (*match)[2].length();
    const bool aligned = blanks + digits >= 10 && (blanks == 0 || blanks + digits == 10);
    // Text between two matches is copied unchanged, so anything unexpected there still reaches the
    // comparison.
    result.append(last, (*match)[0].first);
    result += aligned ? "<rate>" : "<badly aligned rate>";
    rates.push_back(std::stod((*match)[2].str()));
    last = (*match)[0].second;
  }
  return result.append(last, output.cend());
}

}  // namespace

std::string ProgressText(int progress) {
  // Ends in a bare CR, without LF, so the texts of one phase form a single line to anything that
  // splits at LF. Tests therefore look for them with ReadUntil, not ReadLine.
  return std::to_string(kProgressInterval * progress) + " of " +
         std::to_string(kIterationsPerPhase) + "\r";
}

void DefaultLinkTest::SetUp() {
  for (const std::string& name : LinkObjectNames(kDefaultPortPrefix)) Track(name);
}

std::vector<TSharedMem> SquatTheEventNames(const std::string& prefix) {
  std::vector<TSharedMem> squatters;
  for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix}) {
    squatters.emplace_back(PortObjectName(prefix, suffix), 12);
  }
  return squatters;
}

long PeakKibOfFinalRead(const std::string& input, long chunksWithoutLineEnd,
                        std::chrono::milliseconds timeout) {
  ChildProcess bench({kPortBench});
  // The input is fed from a second thread so that this one can read the output meanwhile. Writing
  // it all first could block both sides, each waiting on a full pipe.
  std::thread feeder([&] {
    bench.Write(input);
    const std::string chunk(64 << 10, '\xA5');
    for (long i = 0; i < chunksWithoutLineEnd; ++i) bench.Write(chunk);
    bench.CloseInput();
  });
  // These two messages appear only if the events could not be created, so the caller must have
  // taken their names beforehand, as SquatTheEventNames does.
  EXPECT_EQ(bench.ReadAll(timeout), "Could not to create events...\r\nCould not init port...\r\n");
  feeder.join();
  // The peak is recorded by Wait, so it must come before MaxResidentKib, which would otherwise
  // return 0.
  EXPECT_EQ(bench.Wait(), 0);
  return bench.MaxResidentKib();
}

bool WaitUntilClaimed(const std::string& prefix, LinkRole role) {
  return Eventually([&] { return IsRoleClaimed(prefix, role); }, std::chrono::seconds(5),
                    std::chrono::milliseconds(5));
}

std::unique_ptr<ChildProcess> StartPortHost(const std::string& prefix) {
  return StartServing({"port-host", kPortHost}, prefix);
}

void StopPortHost(ChildProcess& host) {
  host.Stop(StopBy::Terminate);
  EXPECT_EQ(host.Wait(), ChildProcess::CanBeAskedToStop()
                             ? 0
                             : ChildProcess::StatusWhenEndedBy(StopBy::Terminate));
}

void ExpectCompleteRun(ChildProcess& bench) {
  // On time-out ReadAll returns what has come so far, so a hung run shows up as a mismatch in the
  // text.
  const std::string output = bench.ReadAll(kRunTimeout);
  EXPECT_EQ(bench.Wait(), 0);
  ExpectCompleteRunOutput(output);
}

void ExpectCompleteRunOutput(const std::string& output) {
  std::vector<double> rates;
  EXPECT_EQ(WithRatesTakenOut(output, rates), ExpectedRunOutput());
  for (double rate : rates) EXPECT_GT(rate, 0.0);
}

std::unique_ptr<ChildProcess> StartServing(const HostProgram& host, const std::string& prefix) {
  std::vector<std::string> argv{host.path};
  if (!prefix.empty()) {
    // port-host takes the prefix as an option, the C example host as its argument.
    if (std::string(host.name) == "port-host") argv.emplace_back("--prefix");
    argv.push_back(prefix);
  }
  auto child = std::make_unique<ChildProcess>(argv);
  // Blocks until the host reports that it serves; a program started earlier could find no host on
  // the link.
  EXPECT_EQ(child->ReadLine(),
            std::string(host.name) + ": serving " + (prefix.empty() ? kDefaultPortPrefix : prefix));
  return child;
}

void RunToCompletion() {
  auto host = StartPortHost();
  ChildProcess bench({kPortBench});
  // Ends port-bench's input before the run, so that its final read meets the end of input and does
  // not wait for a key.
  bench.CloseInput();
  ExpectCompleteRun(bench);
  StopPortHost(*host);
}

std::string Interruption::Describe() const {
  // Indexed by the value of StopBy, so the order must stay that of the enumerators: Kill,
  // Terminate, Interrupt.
  const char* const how[] = {"killing", "terminating", "interrupting"};
  return std::string(how[static_cast<int>(by)]) + " " + (stopBench ? "port-bench" : "port-host") +
         " in phase " + std::to_string(phase) + " at progress " + std::to_string(progress);
}

Interruption RandomInterruption(std::mt19937& random, StopBy by, bool stopBench) {
  // Both bounds of the distribution are included. The braces fix the order of the draws, phase
  // before progress, so that a given generator state leads to the same pair.
  return {by, stopBench,
          std::uniform_int_distribution(1, static_cast<int>(kPhaseLabels.size()))(random),
          std::uniform_int_distribution(1, kProgressTextsPerPhase)(random)};
}

void RunInterrupted(const Interruption& interruption) {
  auto host = StartPortHost();
  ChildProcess bench({kPortBench});
  // The label has to be consumed first: the progress texts are the same in each phase, so
  // searching for the text alone would stop in phase 1. Phases count from 1, the labels from 0.
  ASSERT_TRUE(bench.ReadUntil(std::string(kPhaseLabels[interruption.phase - 1]) + "\r\n"));
  ASSERT_TRUE(bench.ReadUntil(ProgressText(interruption.progress)));
  ChildProcess& victim = interruption.stopBench ? bench : *host;
  ChildProcess& survivor = interruption.stopBench ? *host : bench;
  victim.Stop(interruption.by);
  // port-host stops cleanly when asked to; everything else just ends.
  const bool cleanStop = !interruption.stopBench && interruption.by != StopBy::Kill &&
                         ChildProcess::CanBeAskedToStop();
  EXPECT_EQ(victim.Wait(), cleanStop ? 0 : ChildProcess::StatusWhenEndedBy(interruption.by));
  survivor.Stop(StopBy::Terminate);
  // port-bench may have seen its host gone first: then it ended with its report, status 1.
  const int reported = interruption.stopBench ? 0 : 1;
  // The survivor may end by itself before the stop reaches it, so several statuses are accepted:
  // for port-host 0 or 143 (128 + 15), for port-bench also 1.
  EXPECT_THAT(survivor.Wait(),
              testing::Optional(
                  testing::AnyOf(0, reported, ChildProcess::StatusWhenEndedBy(StopBy::Terminate))));
}

}  // namespace portlink
