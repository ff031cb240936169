// The example hosts, built against an install into a temporary prefix, each serving a
// complete run of the installed port-bench on the default link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "ChildProcess.h"

namespace portlink {

namespace {

using ExamplesTest = DefaultLinkTest;

const std::string kWork = EXAMPLES_WORK_DIR;

// Where the install put a part, as tests/install/install-and-build-examples wrote it down.
std::string Installed(const char* part) {
  std::ifstream named(kWork + "/" + part);
  std::string folder;
  std::getline(named, folder);
  return folder;
}

struct ExampleHost {
  const char* name;
  std::vector<std::string> argv;
};

const std::vector<ExampleHost> kHosts = {
    {"c-host", {kWork + "/c-host-shared/c-host"}},
    {"c-host", {kWork + "/c-host-static/c-host"}},
    {"c-host", {kWork + "/c-host-pkg-config/c-host"}},
    {"python-host",
     {"/usr/bin/env", "PYTHONPATH=" + Installed("pythondir"), PYTHON_PATH,
      std::string(EXAMPLES_SOURCE_DIR) + "/python-host/python_host.py", "--library",
      Installed("libdir") + "/libportlink.so.1"}},
    {"c-host", {kWork + "/c-host-pkg-config-static/c-host"}},
    {"rust-host", {kWork + "/rust-host/rust-host"}},
    {"go-host", {kWork + "/go-host/go-host"}},
};

// The hosts of the languages whose toolchain is installed: a host the install's build left
// out (WORK_DIR/<name>.skipped says why) is named on standard output instead.
std::vector<ExampleHost> Built(const std::vector<ExampleHost>& hosts) {
  std::vector<ExampleHost> built;
  for (const ExampleHost& host : hosts) {
    std::ifstream skipped(kWork + "/" + host.name + ".skipped");
    std::string why;
    if (std::getline(skipped, why)) {
      std::cout << "[  SKIPPED ] " << why << "\n";
    } else {
      built.push_back(host);
    }
  }
  return built;
}

TEST_F(ExamplesTest, EachExampleHostServesACompleteRunOfTheInstalledPortBench) {
  for (const ExampleHost& example : Built(kHosts)) {
    SCOPED_TRACE(example.argv.front());
    ChildProcess host(example.argv);
    ASSERT_EQ(host.ReadLine(), std::string(example.name) + ": serving Port1");
    ChildProcess bench({kWork + "/prefix/bin/port-bench"});
    bench.CloseInput();
    ExpectCompleteRun(bench);
    host.Stop(StopBy::Terminate);
    EXPECT_EQ(host.Wait(), 0);
  }
}

TEST_F(ExamplesTest, EachExampleHostPassesTheProtocolCheck) {
  for (const ExampleHost& example : Built({kHosts[0], kHosts[3], kHosts[5], kHosts[6]})) {
    SCOPED_TRACE(example.argv.front());
    ChildProcess host(example.argv);
    ASSERT_EQ(host.ReadLine(), std::string(example.name) + ": serving Port1");
    // A bound no answer within the check's time-out exceeds: the test is about the protocol.
    ChildProcess check({kWork + "/prefix/bin/port-bench", "--check", "--model", "registers",
                        "--max-latency-us", "60000000"});
    const std::string output = check.ReadAll(std::chrono::seconds(120));
    EXPECT_THAT(output, testing::HasSubstr("10 checks: 10 passed, 0 warned, 0 failed, 0 not run"));
    EXPECT_EQ(check.Wait(), 0) << output;
    host.Stop(StopBy::Terminate);
    EXPECT_EQ(host.Wait(), 0);
  }
}

TEST_F(ExamplesTest, ExampleHostOnALinkThatHasAHostIsRefusedAndSaysWhy) {
  ChildProcess first({kWork + "/c-host-shared/c-host"});
  ASSERT_EQ(first.ReadLine(), "c-host: serving Port1");
  for (const ExampleHost& example : Built({kHosts[0], kHosts[3], kHosts[5], kHosts[6]})) {
    SCOPED_TRACE(example.argv.front());
    ChildProcess second(example.argv, /*withStandardError=*/true);
    EXPECT_THAT(second.ReadAll(),
                testing::HasSubstr(std::string(example.name) +
                                   ": cannot serve Port1: this role on the port link is "
                                   "claimed by another handle or process (170)"));
    EXPECT_EQ(second.Wait(), 1);
  }
  first.Stop(StopBy::Terminate);
  EXPECT_EQ(first.Wait(), 0);
}

}  // namespace

}  // namespace portlink
