// Every kind of run with arguments (the benchmark run, --check, --replay) meets what keeps
// it from its host in the same words: it opens the link, explains what is in the way and
// tells of a long wait the one way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "HelperPaths.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TestObjects.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "ObjectLayout.h"
#endif

namespace portlink {

namespace {

// Standard error keeps the C runtime's text mode on Windows: its lines end in CR LF there.
#ifdef _WIN32
constexpr const char* kErrorLineEnd = "\r\n";
#else
constexpr const char* kErrorLineEnd = "\n";
#endif

// Long enough for the notice of a long wait, which comes after a second.
const std::vector<std::string> kWaitOptions{"--timeout-ms", "1600"};

class ModeSetUpTest : public NamedObjectTest {
 protected:
  void SetUp() override {
    NamedObjectTest::SetUp();
    trace_ = testing::TempDir() + UniqueName("modes.txt");
    std::ofstream(trace_) << "0 w 0x378 0x05\n1 r 0x378 0x05\n";
  }
  void TearDown() override {
    std::remove(trace_.c_str());
    NamedObjectTest::TearDown();
  }

  // Each kind of run's own arguments, before the prefix and a situation's options.
  std::vector<std::vector<std::string>> Modes() const {
    return {{"--accesses", "10", "--phase", "pd-write", "--no-wait"},
            {"--check"},
            {"--replay", trace_, "--top-speed"}};
  }

 private:
  std::string trace_;
};

struct ModeOutcome {
  std::string output;  // standard output and error, as they came
  std::optional<int> status;
};

ModeOutcome RunMode(const std::vector<std::string>& mode, const std::string& prefix,
                    const std::vector<std::string>& options) {
  std::vector<std::string> argv{kPortBench};
  argv.insert(argv.end(), mode.begin(), mode.end());
  argv.insert(argv.end(), {"--prefix", prefix});
  argv.insert(argv.end(), options.begin(), options.end());
  ChildProcess bench(argv, /*withStandardError=*/true);
  bench.CloseInput();
  std::string output = bench.ReadAll(std::chrono::seconds(120));
  return {output, bench.Wait(std::chrono::seconds(120))};
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A situation on the link under a prefix, as long as what `make` hands back lives.
using Situation = std::function<std::shared_ptr<void>(const std::string& prefix)>;

// The words every kind of run says, each once: the whole of its output where the run ends
// before its work (`whole`).
struct SituationCase {
  const char* what;
  Situation make;
  std::vector<std::string> options;
  std::function<std::vector<std::string>(const std::string& prefix)> words;
  bool whole;
};

std::vector<SituationCase> Situations() {
  std::vector<SituationCase> cases{
      {"the link's events cannot be had",
       [](const std::string& prefix) -> std::shared_ptr<void> {
         return std::make_shared<std::vector<TSharedMem>>(SquatTheEventNames(prefix));
       },
       {},
       [](const std::string&) -> std::vector<std::string> {
         return {"Could not to create events...\r\nCould not init port...\r\n"};
       },
       true},
      {"no host", [](const std::string&) -> std::shared_ptr<void> { return nullptr; }, kWaitOptions,
       [](const std::string& prefix) -> std::vector<std::string> {
         return {"port-bench: waiting for the port host on the link " + prefix +
                 ": no host has opened it (start one: port-host --prefix " + prefix +
                 "); press Ctrl+C to stop" + kErrorLineEnd};
       },
       false},
      {"a host that holds the link and never answers",
       [](const std::string& prefix) -> std::shared_ptr<void> {
         auto host = std::make_shared<ChildProcess>(
             std::vector<std::string>{kFaultyHost, prefix, "--never-answer-at", "1"});
         EXPECT_EQ(host->ReadLine(), "ready");
         // faulty-host ends when its input does.
         return std::shared_ptr<void>(host.get(), [host](void*) {
           host->CloseInput();
           EXPECT_EQ(host->Wait(std::chrono::seconds(30)), 0);
         });
       },
       kWaitOptions,
       [](const std::string& prefix) -> std::vector<std::string> {
         return {"port-bench: waiting for the port host on the link " + prefix +
                 ": a host has opened it but does not answer; press Ctrl+C to stop" +
                 kErrorLineEnd};
       },
       false},
  };
#ifndef _WIN32
  // The layer refuses a file that lets other users in at one of the link's names.
  cases.push_back({"a region file that other users may write",
                   [](const std::string& prefix) -> std::shared_ptr<void> {
                     const std::string path = ObjectFilePath(PortObjectName(prefix, kRegionSuffix));
                     std::ofstream{path};
                     EXPECT_EQ(chmod(path.c_str(), 0666), 0);
                     return std::shared_ptr<void>(nullptr,
                                                  [path](void*) { std::remove(path.c_str()); });
                   },
                   {},
                   [](const std::string& prefix) -> std::vector<std::string> {
                     const std::string name = PortObjectName(prefix, kRegionSuffix);
                     return {"Error creating shared memory " + name +
                                 " (5): " + ObjectFilePath(name) + " is owned by ",
                             ", mode 0666, which lets other users in, so it is refused: remove it "
                             "(port-link clean, or rm).\r\n"};
                   },
                   false});
#endif
  return cases;
}

TEST_F(ModeSetUpTest, EveryKindOfRunSaysTheSameOfWhatKeepsItFromItsHost) {
  for (const SituationCase& situation : Situations()) {
    for (const std::vector<std::string>& mode : Modes()) {
      SCOPED_TRACE(std::string(situation.what) + ": " + mode[0]);
      const std::string prefix = Prefix("modes");
      ModeOutcome outcome;
      {
        const std::shared_ptr<void> made = situation.make(prefix);
        outcome = RunMode(mode, prefix, situation.options);
      }
      EXPECT_EQ(outcome.status, 1) << outcome.output;
      const std::vector<std::string> words = situation.words(prefix);
      if (situation.whole) {
        EXPECT_EQ(outcome.output, words.front());
      }
      for (const std::string& part : words) {
        EXPECT_EQ(Occurrences(outcome.output, part), 1U) << part << " in\n" << outcome.output;
      }
    }
  }
}

// Each kind of run times an access the one way, from its turn to its answer: a host's delay
// shows in every one's latency, and a replay's pacing between two accesses in none.
TEST_F(ModeSetUpTest, EveryKindOfRunTimesAnAccessFromItsTurnToItsAnswer) {
  constexpr double kDelayUs = 200;
  // Far beyond any access's round trip on a loaded machine, and wholly between accesses;
  // the text form's times are microseconds.
  constexpr long long kGapUs = 200'000;
  const std::string prefix = Prefix("timed");
  ChildProcess host({kPortHost, "--prefix", prefix, "--delay-us", "200", "--quiet"});
  ASSERT_TRUE(WaitUntilClaimed(prefix, LinkRole::Host));
  const std::string paced = testing::TempDir() + UniqueName("paced.txt");
  {
    std::ofstream trace(paced);
    for (int access = 0; access < 10; ++access) trace << access * kGapUs << " w 0x378 0x05\n";
  }
  const std::string json = testing::TempDir() + UniqueName("timed.json");
  const auto jsonOf = [&](std::vector<std::string> mode) {
    mode.insert(mode.end(), {"--latency", "--json", json});
    const ModeOutcome outcome = RunMode(mode, prefix, {});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    return nlohmann::json::parse(std::ifstream(json), nullptr, /*allow_exceptions=*/false);
  };

  const nlohmann::json run = jsonOf({"--accesses", "300", "--phase", "pd-write", "--no-wait"});
  ASSERT_TRUE(run.is_object());
  EXPECT_GE(run["runs"][0]["phases"][0]["latency_us"]["p50"].get<double>(), kDelayUs);

  const nlohmann::json replay = jsonOf({"--replay", paced});
  ASSERT_TRUE(replay.is_object());
  const double replayP50 = replay["replay"]["latency_us"]["p50"].get<double>();
  EXPECT_GE(replayP50, kDelayUs);
  EXPECT_LT(replayP50, static_cast<double>(kGapUs) / 2) << "the pacing was timed too";

  const ModeOutcome check = RunMode({"--check"}, prefix, {});
  EXPECT_EQ(check.status, 0) << check.output;
  std::smatch figure;
  ASSERT_TRUE(std::regex_search(check.output, figure, std::regex("latency: p50 ([0-9.]+) us")))
      << check.output;
  EXPECT_GE(std::stod(figure[1]), kDelayUs);

  std::remove(paced.c_str());
  std::remove(json.c_str());
  StopPortHost(host);
}

}  // namespace

}  // namespace portlink
