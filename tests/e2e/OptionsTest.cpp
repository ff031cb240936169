// port-bench's and port-host's options, run as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "HelperPaths.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TestObjects.h"

namespace portlink {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// A test on links of its own, under prefixes no other test uses.
class OwnLinkTest : public NamedObjectTest {
 protected:
  // Runs port-bench with `arguments` to its end and hands back its JSON.
  static nlohmann::json JsonOfRun(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kPortBench);
    arguments.insert(arguments.end(), {"--json", "-", "--no-wait"});
    ChildProcess bench(arguments);
    const std::string output = bench.ReadAll(std::chrono::seconds(120));
    EXPECT_EQ(bench.Wait(), 0) << output;
    return nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  }
};

// Started before its host, the run's first access waits for it; that wait is no answer's
// time and stays out of the phase's.
TEST_F(OwnLinkTest, WaitForAHostThatComesLaterIsNotCountedInThePhase) {
  const std::string prefix = Prefix("later");
  std::unique_ptr<ChildProcess> host;
  std::thread startHostLater([&] {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    host = std::make_unique<ChildProcess>(
        std::vector<std::string>{kPortHost, "--prefix", prefix, "--quiet"});
  });
  const nlohmann::json result = JsonOfRun(
      {"--prefix", prefix, "--accesses", "2048", "--phase", "pd-write", "--phase", "pd-read"});
  startHostLater.join();
  const nlohmann::json& phases = result["runs"][0]["phases"];
  EXPECT_EQ(phases[0]["accesses"], 2048);
  EXPECT_EQ(phases[0]["timed_accesses"], 2047);
  // Below the four seconds it waited, far above what 2047 accesses take on a busy machine.
  EXPECT_LT(phases[0]["seconds"].get<double>(), 3.0);
  EXPECT_EQ(phases[1]["timed_accesses"], 2048);  // only the run's first iteration is left out
  host->Stop(StopBy::Terminate);
  host->Wait();
}

TEST_F(OwnLinkTest, JsonHoldsEveryFigureOfTheRunAndNothingElseIsWritten) {
  const std::string prefix = Prefix("json");
  ChildProcess host({kPortHost, "--prefix", prefix});
  ASSERT_EQ(host.ReadLine(), "port-host: serving " + prefix);

  const nlohmann::json result = JsonOfRun({"--prefix", prefix, "--iterations", "5000", "--phase",
                                           "pd-read", "--latency", "--repeat", "2"});
  ASSERT_TRUE(result.is_object()) << "no JSON alone on standard output";
  EXPECT_EQ(result["program"], "port-bench");
  EXPECT_EQ(result["version"], PORT_BENCH_VERSION);
  EXPECT_THAT(result["date"].get<std::string>(), testing::MatchesRegex("....-..-..T..:..:..Z"));
  EXPECT_GT(result["machine"]["cpu_count"].get<int>(), 0);
  EXPECT_TRUE(result["machine"]["os"].is_string());
  EXPECT_EQ(result["options"]["iterations"], 5000);
  EXPECT_EQ(result["options"]["accesses"], 5000);  // its older name
  EXPECT_EQ(result["options"]["phases"], nlohmann::json::array({"pd-read"}));
  EXPECT_EQ(result["options"]["prefix"], prefix);
  EXPECT_GT(result["clock_read_us"].get<double>(), 0.0);
  ASSERT_EQ(result["runs"].size(), 2u);
  for (const auto& run : result["runs"]) {
    ASSERT_EQ(run["phases"].size(), 1u);
    const auto& phase = run["phases"][0];
    EXPECT_EQ(phase["phase"], "pd-read");
    EXPECT_EQ(phase["accesses"], 5000);
    EXPECT_GT(phase["seconds"].get<double>(), 0.0);
    // The first run's first access may wait for a host; it is made but not timed.
    const long timed = phase["timed_accesses"].get<long>();
    EXPECT_EQ(timed, &run == &result["runs"][0] ? 4999 : 5000);
    EXPECT_NEAR(phase["rate"].get<double>(), timed / phase["seconds"].get<double>(), 1e-6 * 5000);
    const auto& latency = phase["latency_us"];
    for (const char* figure : {"min", "p50", "p90", "p99", "p99.9", "p99.99", "max", "mean"}) {
      EXPECT_GT(latency[figure].get<double>(), 0.0) << figure;
    }
    EXPECT_LE(latency["min"].get<double>(), latency["p50"].get<double>());
    EXPECT_LE(latency["p99.99"].get<double>(), latency["max"].get<double>());
    long counted = 0;
    for (const auto& bucket : phase["histogram"]) counted += bucket["count"].get<long>();
    EXPECT_EQ(counted, timed);
    // The phase over time: 2048 iterations an interval, the last one what is left; within
    // each, the phase's own bounds hold.
    ASSERT_EQ(phase["intervals"].size(), 3u);
    long inIntervals = 0;
    double intervalSeconds = 0;
    for (const auto& interval : phase["intervals"]) {
      inIntervals += interval["accesses"].get<long>();
      intervalSeconds += interval["seconds"].get<double>();
      EXPECT_LE(interval["p50_us"].get<double>(), interval["p99_us"].get<double>());
      EXPECT_LE(interval["p99_us"].get<double>(), interval["max_us"].get<double>());
      EXPECT_LE(interval["max_us"].get<double>(), latency["max"].get<double>());
      EXPECT_GE(interval["p50_us"].get<double>(), latency["min"].get<double>());
    }
    EXPECT_EQ(inIntervals, timed);
    EXPECT_LE(intervalSeconds, phase["seconds"].get<double>());
    EXPECT_EQ(phase["intervals"][1]["accesses"], 2048);
  }
  ASSERT_EQ(result["median"].size(), 1u);
  EXPECT_EQ(result["median"][0]["phase"], "pd-read");
  StopPortHost(host);
}

// --iterations and its older name --accesses count iterations: an access each, three in
// phase all.
TEST_F(OwnLinkTest, IterationsAreAnAccessEachAndThreeInPhaseAll) {
  const std::string prefix = Prefix("iterations");
  ChildProcess host({kPortHost, "--prefix", prefix});
  ASSERT_EQ(host.ReadLine(), "port-host: serving " + prefix);
  for (const char* option : {"--iterations", "--accesses"}) {
    SCOPED_TRACE(option);
    const nlohmann::json result =
        JsonOfRun({"--prefix", prefix, option, "3000", "--phase", "pd-write", "--phase", "all"});
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["options"]["iterations"], 3000);
    EXPECT_EQ(result["options"]["accesses"], 3000);
    const nlohmann::json& phases = result["runs"][0]["phases"];
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0]["iterations"], 3000);
    EXPECT_EQ(phases[0]["accesses"], 3000);
    EXPECT_EQ(phases[1]["iterations"], 3000);
    EXPECT_EQ(phases[1]["accesses"], 9000);
  }
  StopPortHost(host);
}

// What a comparison needs to know of where a result was measured: the machine, the CPUs
// the program was allowed, and the host that served it with its own command line.
TEST_F(OwnLinkTest, JsonTellsWhereAndAgainstWhichHostItWasMeasured) {
  const std::string prefix = Prefix("where");
  ChildProcess host({kPortHost, "--prefix", prefix, "--delay-us", "0"});
  ASSERT_EQ(host.ReadLine(), "port-host: serving " + prefix);

  const nlohmann::json result =
      JsonOfRun({"--prefix", prefix, "--accesses", "100", "--phase", "pd-read"});
  ASSERT_TRUE(result.is_object());
  const nlohmann::json& machine = result["machine"];
  EXPECT_TRUE(machine["hostname"].is_string());
  EXPECT_TRUE(machine["kernel"].is_string());
  EXPECT_TRUE(machine["clock_source"].is_string() || machine["clock_source"].is_null());
  EXPECT_TRUE(machine["cpu_governor"].is_string() || machine["cpu_governor"].is_null());
  // gtest's own regular expressions on Windows have no brackets.
  const std::string allowed = result["allowed_cpus"];
  EXPECT_TRUE(std::regex_match(allowed, std::regex("[0-9][-0-9,]*"))) << allowed;
#ifdef _WIN32
  EXPECT_TRUE(result["host"].is_null()) << result["host"];
#else
  EXPECT_FALSE(machine["kernel"].get<std::string>().empty());
  const nlohmann::json& served = result["host"];
  ASSERT_TRUE(served.is_object()) << served;
  EXPECT_EQ(served["pid"], host.Pid());
  EXPECT_EQ(served["program"], "port-host");
  EXPECT_EQ(served["command"],
            nlohmann::json::array({kPortHost, "--prefix", prefix, "--delay-us", "0"}));
  EXPECT_EQ(served["allowed_cpus"], result["allowed_cpus"]);
  EXPECT_TRUE(served["library_version"].is_null());  // port-host has the layer built in
#endif
  StopPortHost(host);
}

TEST_F(OwnLinkTest, JsonOfARunWithoutAHostNamesNone) {
  const std::string prefix = Prefix("nohost");
  ChildProcess bench(
      {kPortBench, "--prefix", prefix, "--check", "--json", "-", "--timeout-ms", "100"});
  const nlohmann::json result =
      nlohmann::json::parse(bench.ReadAll(std::chrono::seconds(120)), nullptr, false);
  bench.Wait();
  ASSERT_TRUE(result.is_object());
  EXPECT_TRUE(result["host"].is_null()) << result["host"];
}

TEST_F(OwnLinkTest, SlowHostShowsInTheMedianLatency) {
  const std::string prefix = Prefix("slow");
  ChildProcess host({kPortHost, "--prefix", prefix, "--delay-us", "200", "--quiet"});
  const nlohmann::json result =
      JsonOfRun({"--prefix", prefix, "--accesses", "300", "--phase", "pd-write", "--latency"});
  ASSERT_TRUE(result.is_object());
  // A lower bound only: a loaded machine makes accesses slower, never faster.
  EXPECT_GE(result["runs"][0]["phases"][0]["latency_us"]["p50"].get<double>(), 200.0);
  StopPortHost(host);
}

// For logs: the lines of the run and nothing else, no text overwritten in place.
TEST_F(OwnLinkTest, RunWithoutProgressWritesItsLinesOnly) {
  const std::string prefix = Prefix("quietrun");
  ChildProcess host({kPortHost, "--prefix", prefix, "--quiet"});
  ChildProcess bench({kPortBench, "--prefix", prefix, "--accesses", "5000", "--phase", "pd-read",
                      "--no-progress", "--no-wait"});
  const std::string output = bench.ReadAll(std::chrono::seconds(120));
  EXPECT_EQ(bench.Wait(), 0) << output;
  EXPECT_TRUE(std::regex_match(output, std::regex("Init\r\nTesting PD read \\.\\.\\.\r\n"
                                                  " *[0-9]+\\.[0-9]{4} CPS *\r\nClose\r\n")))
      << output;
  StopPortHost(host);
}

// A run with options that waits about a second says so once on standard error, naming the
// link and what is known of its host.
TEST_F(OwnLinkTest, RunThatWaitsForItsHostSaysOnceWhatItWaitsFor) {
  // Standard error keeps the C runtime's text mode on Windows: its lines end in CR LF there.
#ifdef _WIN32
  const std::string lineEnd = "\r\n";
#else
  const std::string lineEnd = "\n";
#endif
  const struct {
    const char* what;
    std::vector<std::string> host;  // after the program's path and the prefix; empty: none
    std::string notice;             // after "waiting for the port host on the link PREFIX: "
  } kCases[] = {
      {"no host", {}, "no host has opened it (start one: port-host --prefix PREFIX)"},
      {"a host that holds the link and never answers",
       {kFaultyHost, "--never-answer-at", "1"},
       "a host has opened it but does not answer"},
      {"a host that took the access and is busy with it",
       {kPortHost, "--delay-us", "5000000", "--quiet"},
       "a host took the access but has not answered it"},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.what);
    const std::string prefix = Prefix("waits");
    std::unique_ptr<ChildProcess> host;
    if (!each.host.empty()) {
      std::vector<std::string> argv{each.host[0]};
      if (each.host[0] == kPortHost) argv.push_back("--prefix");
      argv.push_back(prefix);
      argv.insert(argv.end(), each.host.begin() + 1, each.host.end());
      host = std::make_unique<ChildProcess>(argv);
      if (each.host[0] == kFaultyHost) {
        ASSERT_EQ(host->ReadLine(), "ready");
      } else {
        ASSERT_TRUE(WaitUntilClaimed(prefix, LinkRole::Host));
      }
    }
    ChildProcess bench(
        {kPortBench, "--prefix", prefix, "--accesses", "10", "--phase", "pd-write", "--no-wait"},
        /*withStandardError=*/true);
    const std::string notice = std::regex_replace(each.notice, std::regex("PREFIX"), prefix) +
                               "; press Ctrl+C to stop" + lineEnd;
    const auto seen =
        bench.ReadThrough("; press Ctrl+C to stop" + lineEnd, std::chrono::seconds(30));
    ASSERT_TRUE(seen.has_value());
    std::string expected = "port-bench: waiting for the port host on the link " + prefix;
    expected += ": " + notice;
    EXPECT_THAT(*seen, HasSubstr(expected));
    // As the line says: Ctrl+C ends it, and in order.
    bench.Stop(StopBy::Interrupt);
    EXPECT_THAT(bench.ReadAll(), Not(HasSubstr("waiting for"))) << "said twice";
    EXPECT_EQ(bench.Wait(), ChildProcess::StatusWhenEndedBy(StopBy::Interrupt));
    if (host) {
      // faulty-host ends when its input does, port-host when asked to.
      if (each.host[0] == kFaultyHost) {
        host->CloseInput();
        EXPECT_EQ(host->Wait(std::chrono::seconds(30)), 0);
      } else {
        StopPortHost(*host);
      }
    }
  }
}

// For logs: each line goes out as it is written, not in blocks at the end.
TEST_F(OwnLinkTest, RunWithoutProgressWritesEachLineWhenItIsWritten) {
  const std::string prefix = Prefix("loglines");
  // A phase of 2000 accesses of at least 1 ms each lasts 2 s at the least.
  ChildProcess host({kPortHost, "--prefix", prefix, "--delay-us", "1000"});
  // Serving, and so stopped by its own route: a host stopped in its start would leave its
  // objects to the next one.
  ASSERT_EQ(host.ReadLine(), "port-host: serving " + prefix);
  ChildProcess bench(
      {kPortBench, "--prefix", prefix, "--accesses", "2000", "--no-progress", "--no-wait"});
  ASSERT_EQ(bench.ReadLine(), "Init\r");
  ASSERT_EQ(bench.ReadLine(), "Testing PC write ...\r");
  EXPECT_TRUE(bench.IsRunning()) << "the lines came at the end";
  bench.Stop(StopBy::Interrupt);
  bench.Wait();
  // How a host stopped in the middle of its busy delay ends is not this test's business.
  host.Stop(StopBy::Terminate);
  host.Wait();
}

TEST_F(OwnLinkTest, TwoLinksAtOnceAreEachServedByTheirOwnHost) {
  const std::string first = Prefix("first");
  const std::string second = Prefix("second");
  ChildProcess firstHost({kRecordingHost, first, "0"});
  ChildProcess secondHost({kRecordingHost, second, "0"});
  ASSERT_EQ(firstHost.ReadLine(), "ready");
  ASSERT_EQ(secondHost.ReadLine(), "ready");

  // Data writes on the first link, control writes on the second, both running at once.
  // The hosts' reports wait in their pipes until the end: few enough to fit there.
  ChildProcess firstBench(
      {kPortBench, "--prefix", first, "--accesses", "100", "--phase", "pd-write", "--no-wait"});
  ChildProcess secondBench(
      {kPortBench, "--prefix", second, "--accesses", "100", "--phase", "pc-write", "--no-wait"});
  for (ChildProcess* bench : {&firstBench, &secondBench}) {
    bench->ReadAll(std::chrono::seconds(60));
    EXPECT_EQ(bench->Wait(), 0);
  }
  const struct {
    ChildProcess* host;
    const char* served;  // what every access it saw must be
  } hosts[] = {{&firstHost, "W 0 "}, {&secondHost, "W 2 "}};
  for (const auto& each : hosts) {
    each.host->CloseInput();
    int accesses = 0;
    while (const auto line = each.host->ReadLine()) {
      EXPECT_THAT(*line, StartsWith(each.served));
      ++accesses;
    }
    EXPECT_EQ(accesses, 100) << each.served;
  }
}

}  // namespace

}  // namespace portlink
