// port-link run as a user runs it, beside real hosts and programs on links of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <string>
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

namespace {

using PortLinkToolTest = NamedObjectTest;

struct ToolRun {
  std::string output;
  std::optional<int> status;
};

ToolRun RunPortLink(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{PORT_LINK_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess tool(argv, /*withStandardError=*/true);
  tool.CloseInput();
  std::string output = tool.ReadAll();
  return {output, tool.Wait()};
}

// A host and a program that runs for much longer than the test, both on `prefix`.
struct ServedLink {
  explicit ServedLink(const std::string& prefix)
      : host({kPortHost, "--prefix", prefix, "--quiet"}),
        bench({kPortBench, "--prefix", prefix, "--accesses", "1000000000", "--phase", "pd-read",
               "--no-progress", "--no-wait"}) {
    EXPECT_TRUE(WaitUntilClaimed(prefix, LinkRole::Host));
    EXPECT_TRUE(WaitUntilClaimed(prefix, LinkRole::Program));
  }
  ChildProcess host;
  ChildProcess bench;
};

TEST_F(PortLinkToolTest, ShowsWhoHoldsEachRoleTheTurnAndTheRateAndCleansNothingHeld) {
  const std::string prefix = Prefix("served");
  ServedLink link(prefix);
  const ToolRun show = RunPortLink({"show", prefix, "--json"});
  ASSERT_EQ(show.status, 0) << show.output;
  const nlohmann::json links = nlohmann::json::parse(show.output);
  ASSERT_EQ(links.size(), 1u);
  const nlohmann::json& shown = links[0];
  EXPECT_EQ(shown["prefix"], prefix);
  EXPECT_EQ(shown["host"]["holders"][0]["pid"], link.host.Pid());
  EXPECT_EQ(shown["host"]["holders"][0]["program"], "port-host");
  EXPECT_EQ(shown["program"]["holders"][0]["pid"], link.bench.Pid());
  EXPECT_EQ(shown["program"]["holders"][0]["program"], "port-bench");
  EXPECT_TRUE(shown["turn"]["marked"].get<bool>());
  EXPECT_GT(shown["accesses_per_second"].get<double>(), 0.0);
  ASSERT_EQ(shown["files"].size(), 5u);
  for (const auto& file : shown["files"]) {
    EXPECT_EQ(file["state"], "held") << file.dump();
    EXPECT_EQ(file["mode"], "0600");
    EXPECT_EQ(file["uid"], geteuid());
  }
  EXPECT_TRUE(shown["clean_removes"].empty());

  const ToolRun clean = RunPortLink({"clean", prefix});
  EXPECT_EQ(clean.status, 0);
  EXPECT_THAT(clean.output, Not(HasSubstr("removed")));
  EXPECT_THAT(clean.output, HasSubstr("Host_claim: held by pid " + std::to_string(link.host.Pid()) +
                                      " (port-host"));
  for (const std::string& name : LinkObjectNames(prefix)) EXPECT_TRUE(ObjectExists(name)) << name;

  const ToolRun list = RunPortLink({"list"});
  EXPECT_THAT(list.output, HasSubstr(prefix + ": host pid " + std::to_string(link.host.Pid()) +
                                     " (port-host, user "));
  link.bench.Stop(StopBy::Terminate);
  link.bench.Wait();
  link.host.Stop(StopBy::Terminate);
  link.host.Wait();
}

// Killed, both sides leave their files to nobody: port-link shows them as such and a clean
// removes those of the user, and leaves another user's with the reason and what to do.
TEST_F(PortLinkToolTest, LeftoversOfKilledProcessesAreShownAndOnlyTheUsersAreCleaned) {
  const std::string prefix = Prefix("killed");
  {
    ServedLink link(prefix);
    link.bench.Stop(StopBy::Kill);
    link.host.Stop(StopBy::Kill);
    link.bench.Wait();
    link.host.Wait();
  }
  const ToolRun show = RunPortLink({"show", prefix});
  EXPECT_EQ(show.status, 0);
  EXPECT_THAT(show.output, HasSubstr("  host:    nobody\n  program: nobody\n"));
  EXPECT_THAT(show.output, HasSubstr("a clean (port-link clean " + prefix + ") removes:"));
  const std::vector<std::string> names = LinkObjectNames(prefix);
  for (const std::string& name : names) {
    EXPECT_THAT(show.output, HasSubstr("kobj." + name + "  "));
  }
  EXPECT_THAT(show.output, Not(HasSubstr("held by pid")));

  // Another user's leftover: a file of the link handed to a user id nobody here has.
  const bool asRoot = geteuid() == 0;
  const std::string others = "/dev/shm/kobj." + PortObjectName(prefix, kHostClaimSuffix);
  if (asRoot) {
    ASSERT_EQ(chown(others.c_str(), 4321, 4321), 0);
  }
  const ToolRun clean = RunPortLink({"clean", prefix});
  EXPECT_EQ(clean.status, 0) << clean.output;
  EXPECT_THAT(clean.output,
              HasSubstr("removed /dev/shm/kobj." + PortObjectName(prefix, kRegionSuffix) +
                        ": nobody holds it: left by processes that are gone\n"));
  if (asRoot) {
    EXPECT_THAT(clean.output, HasSubstr("left " + others +
                                        ": nobody holds it, but it is owned by uid 4321, not by "
                                        "you (root): run port-link clean as uid 4321, or remove "
                                        "it as root\n"));
    EXPECT_EQ(access(others.c_str(), F_OK), 0);
    unlink(others.c_str());
  } else {
    std::cout << "[ SKIPPED  ] another user's leftover: chown needs root\n";
  }
  for (const std::string& name : names) EXPECT_FALSE(ObjectExists(name)) << name;
  const ToolRun after = RunPortLink({"show", prefix});
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.output, "port-link: no files of the link " + prefix + " on this machine\n");
}

TEST_F(PortLinkToolTest, UsageErrorsAreOneLineAndStatusTwo) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"remove"}, {"show", "a/b"}, {"list", "--sample-ms", "0"}}) {
    const ToolRun run = RunPortLink(arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  }
}

}  // namespace

}  // namespace portlink
