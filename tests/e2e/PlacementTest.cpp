// Where port-bench and its host ran, as a run's results say it: both held to one CPU, and
// each held to a CPU of its own, with --cpu on both programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "TestObjects.h"

namespace portlink {

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using PlacementTest = NamedObjectTest;

constexpr int kAccesses = 8192;

// The first two CPUs this process may run on; -1 for a second where there is none.
std::pair<int, int> TwoAllowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::pair<int, int> cpus{-1, -1};
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.second < 0; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    (cpus.first < 0 ? cpus.first : cpus.second) = cpu;
  }
  return cpus;
}

TEST_F(PlacementTest, SharedCpuIsInTheResultsAndOnStandardErrorAndTwoCpusAreNot) {
  const auto [first, second] = TwoAllowedCpus();
  if (second < 0) GTEST_SKIP() << "needs two CPUs to run on";
  const struct {
    int hostCpu;
    int benchCpu;
    bool shared;
  } kCases[] = {{first, first, true}, {first, second, false}};
  for (const auto& placement : kCases) {
    SCOPED_TRACE("host on " + std::to_string(placement.hostCpu) + ", port-bench on " +
                 std::to_string(placement.benchCpu));
    const std::string prefix = Prefix("placed");
    const std::string jsonPath = testing::TempDir() + "/" + Name("placement") + ".json";
    ChildProcess host({kPortHost, "--prefix", prefix, "--cpu", std::to_string(placement.hostCpu)});
    ASSERT_EQ(host.ReadLine(), "port-host: serving " + prefix);
    ChildProcess bench({kPortBench, "--prefix", prefix, "--cpu", std::to_string(placement.benchCpu),
                        "--accesses", std::to_string(kAccesses), "--phase", "pd-write", "--phase",
                        "pd-read", "--no-wait", "--no-progress", "--json", jsonPath},
                       /*withStandardError=*/true);
    const std::string output = bench.ReadAll();
    ASSERT_EQ(bench.Wait(), 0) << output;
    host.Stop(StopBy::Terminate);
    host.Wait();

    std::ifstream file(jsonPath);
    const nlohmann::json result = nlohmann::json::parse(file, nullptr, false);
    std::remove(jsonPath.c_str());
    ASSERT_TRUE(result.is_object());
    // Neither side was moved off the CPU it was given, nor given other CPUs.
    EXPECT_EQ(result["allowed_cpus"], std::to_string(placement.benchCpu));
    EXPECT_EQ(result["host"]["allowed_cpus"], std::to_string(placement.hostCpu));
    EXPECT_EQ(result["options"]["cpu"], std::to_string(placement.benchCpu));
    for (const nlohmann::json& phase : result["runs"][0]["phases"]) {
      SCOPED_TRACE(phase["phase"].get<std::string>());
      const nlohmann::json& placed = phase["placement"];
      ASSERT_TRUE(placed.is_object()) << phase;
      // One turn in 16 is sampled, each with both sides' CPUs (an answer taken after a
      // slice of its wait ran out is not a sample).
      const int sampled = placed["sampled_turns"];
      EXPECT_GE(sampled, kAccesses / 32);
      EXPECT_LE(sampled, kAccesses / 16 + 1);
      EXPECT_EQ(placed["shared_cpu_share"], placement.shared ? 1.0 : 0.0);
      EXPECT_EQ(placed["shared_cpu_turns"], placement.shared ? sampled : 0);
      EXPECT_EQ(placed["shared_cpu"],
                placement.shared ? nlohmann::json(placement.hostCpu) : nlohmann::json(nullptr));
      EXPECT_EQ(placed["program_moves"], 0);
      EXPECT_EQ(placed["host_moves"], 0);
      EXPECT_EQ(placed["program_partings"], 0);  // its mask gave it no other CPU
    }
    const std::string notice = ": the program and the host shared CPU " +
                               std::to_string(placement.hostCpu) +
                               " in 100% of the sampled turns; this phase's rate is the "
                               "shared-CPU rate\n";
    for (const char* phase : {"pd-write", "pd-read"}) {
      const std::string line = std::string("port-bench: ") + phase + notice;
      EXPECT_EQ(output.find(line) != std::string::npos, placement.shared) << output;
    }
    if (!placement.shared) {
      EXPECT_THAT(output, Not(HasSubstr("shared CPU")));
    }
  }
}

}  // namespace

}  // namespace portlink
