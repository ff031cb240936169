// port-bench and port-host on a link of the test's own: the roles' claims, a host that
// cannot have its objects, and a host gone in the middle of a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "Matchers.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TestObjects.h"

namespace portlink {

namespace {

using OwnLinkRunTest = NamedObjectTest;

// Runs `argv` (its program named `name` in the report) with no input and checks that it
// ends in the error report with `message` and status 1.
void ExpectEndsInReport(const std::vector<std::string>& argv, const char* name,
                        const std::string& message) {
  ChildProcess run(argv);
  run.CloseInput();
  EXPECT_THAT(run.ReadAll(), IsUnhandledErrorReport(name, "Exception", message));
  EXPECT_EQ(run.Wait(), 1);
}

TEST_F(OwnLinkRunTest, HostThatCannotHaveAnEventReportsThatEventsCode) {
  const std::string prefix = Prefix("squatted");
  TSharedMem squatter(PortObjectName(prefix, kProgramEventSuffix), 12);

  ExpectEndsInReport(
      {kPortHost, "--prefix", prefix}, "port-host",
      WithErrorCode("Could not open or create the events of " + prefix, ERROR_INVALID_HANDLE) +
          ".");
}

// What a refusal adds to "... another process has claimed the role": the claimant and
// where to look, where the system tells who holds the claim.
std::string ClaimantNote(const ChildProcess& claimant, const std::string& prefix) {
#if defined(_WIN32)
  static_cast<void>(claimant);
  static_cast<void>(prefix);
  return "";
#else
  return " (pid " + std::to_string(claimant.Pid()) + "; see port-link show " + prefix + ")";
#endif
}

TEST_F(OwnLinkRunTest, SecondHostOnALiveLinkIsRefusedAndTheFirstServesOn) {
  const std::string prefix = Prefix("hosts");
  auto host = StartPortHost(prefix);
  ExpectEndsInReport({kPortHost, "--prefix", prefix}, "port-host",
                     "The port link " + prefix +
                         " already has a port host: another process has claimed the role" +
                         ClaimantNote(*host, prefix) + ".");

  ChildProcess bench({kPortBench, "--prefix", prefix});
  bench.CloseInput();
  ExpectCompleteRun(bench);
  StopPortHost(*host);
}

TEST_F(OwnLinkRunTest, SecondBenchmarkOnALiveLinkIsRefusedAndTheFirstCompletes) {
  const std::string prefix = Prefix("programs");
  ChildProcess first({kPortBench, "--prefix", prefix});  // waits for a host, holding its role
  first.CloseInput();
  ASSERT_TRUE(WaitUntilClaimed(prefix, LinkRole::Program));
  ExpectEndsInReport({kPortBench, "--prefix", prefix}, "port-bench",
                     "The port link " + prefix +
                         " already has a program: another process has claimed the role" +
                         ClaimantNote(first, prefix) + ".");

  auto host = StartPortHost(prefix);
  ExpectCompleteRun(first);
  StopPortHost(*host);
}

// Killed, or asked to stop for good, with no host after it: the run ends in its report
// within seconds, where an access would otherwise wait for eleven days.
TEST_F(OwnLinkRunTest, HostGoneMidRunEndsTheBenchmarkWithinSeconds) {
  for (const StopBy by : {StopBy::Kill, StopBy::Terminate}) {
    SCOPED_TRACE(by == StopBy::Kill ? "killed" : "asked to stop");
    const std::string prefix = Prefix("gone");
    auto host = StartPortHost(prefix);
    ChildProcess bench({kPortBench, "--prefix", prefix});
    bench.CloseInput();
    ASSERT_TRUE(bench.ReadUntil(ProgressText(10)));
    host->Stop(by);
    const bool asked = by != StopBy::Kill && ChildProcess::CanBeAskedToStop();
    EXPECT_EQ(host->Wait(), asked ? 0 : ChildProcess::StatusWhenEndedBy(by));
    const auto gone = std::chrono::steady_clock::now();
    EXPECT_THAT(bench.ReadAll(std::chrono::seconds(30)),
                testing::EndsWith("The port host stopped.\r\n"));
    EXPECT_EQ(bench.Wait(), 1);
    // About two seconds; the bound is far above it and far below any time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::seconds(30));
  }
}

}  // namespace

}  // namespace portlink
