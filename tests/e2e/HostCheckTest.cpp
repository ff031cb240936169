// port-bench --check against hosts that each break one rule of the link, and against hosts
// that keep them all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "TestObjects.h"

namespace portlink {

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// std::regex: GoogleTest's own regular expressions on Windows have no brackets.
MATCHER_P(Finds, pattern, std::string("contains a match of ") + pattern) {
  // A search, not a full match, so a pattern may cover just part of the output. In this grammar
  // `.` does not match a line end, which keeps a pattern with `.*` within one line.
  return std::regex_search(arg, std::regex(pattern));
}

using HostCheckTest = NamedObjectTest;

struct CheckRun {
  std::string output;  // its lines, with their CR taken out
  // An empty status equals no number, so comparing it with 0 or 1 fails the test.
  std::optional<int> status;
};

// The output is read to its end before the wait, since a program whose output pipe is full would
// block and not exit. The two bounds of 120 seconds count one after the other. Dropping the CRs
// lets the expected texts use a bare LF whichever line end the program writes.
CheckRun RunCheck(const std::string& prefix, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{kPortBench, "--check", "--prefix", prefix};
  argv.insert(argv.end(), options.begin(), options.end());
  ChildProcess check(argv);
  check.CloseInput();
  std::string output = check.ReadAll(std::chrono::seconds(120));
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return {output, check.Wait(std::chrono::seconds(120))};
}

// Returns after the host's ready line, so that a check started next finds it running. EXPECT is
// used because ASSERT cannot leave a function that returns a value. The caller has to keep the
// pointer for as long as the check needs the host.
std::unique_ptr<ChildProcess> StartFaultyHost(const std::string& prefix,
                                              const std::vector<std::string>& faults) {
  std::vector<std::string> argv{kFaultyHost, prefix};
  argv.insert(argv.end(), faults.begin(), faults.end());
  auto host = std::make_unique<ChildProcess>(argv);
  EXPECT_EQ(host->ReadLine(), "ready");
  return host;
}

struct FaultCase {
  const char* what;
  std::vector<std::string> faults;
  // Sets the bound that a fault is measured against: 500 ms for the access that is never answered,
  // and 100 us for the latency, which answers slowed by 150 us exceed.
  std::vector<std::string> checkOptions;
  const char* expectedLine;  // a regular expression for the line that names the fault
};

// The numbers within a row belong together: the access given to the host is the one the line must
// name, as with 1001 in the first row. The host that writes no read value gets no number, yet its
// line must name access 2.
const FaultCase kFaultCases[] = {
    {"an access answered twice",
     {"--answer-twice-at", "1001"},
     {},
     R"(FAIL answers-once: access 1001 \(pd-write, 0x378 <- 0x[0-9A-F]{2}\) was answered twice.*from then on every answer belonged to the access before)"},
    {"a request changed in the answer",
     {"--change-request-at", "500"},
     {},
     R"(FAIL request-unchanged: access 500 \([a-z-]+, 0x37[89A]( <- 0x[0-9A-F]{2})?\): the answer changed WriteValue from 0x[0-9A-F]{2} to 0x[0-9A-F]{2})"},
    {"an answer with no request",
     // Once the check has taken the answer to access 2000, after which it waits for none.
     {"--unasked-answer-after", "2000"},
     {},
     R"(FAIL no-unasked-answer: an answer came with no access waiting for one, after access 2000)"},
    {"reads answered without a value",
     {"--no-read-value"},
     {},
     R"(FAIL read-value-written: access 2 \(pd-read, 0x378\) and the next read of 0x378 came back with the marks)"},
    {"an access left unanswered",
     {"--never-answer-at", "3000"},
     {"--timeout-ms", "500"},
     R"(FAIL answers-in-time: access 3000 \([a-z-]+, 0x37[89A][^)]*\) was not answered within 500 ms)"},
    {"answers slower than the bound",
     {"--slow-us", "150"},
     {"--max-latency-us", "100"},
     R"(FAIL latency: p50 [0-9.]+ us, p99 [0-9.]+ us is above \(bound 100.00 us\))"},
};

TEST_F(HostCheckTest, EachFaultOfAHostFailsItsCheckWhereItWasFirstSeen) {
  for (const FaultCase& fault : kFaultCases) {
    SCOPED_TRACE(fault.what);
    const std::string prefix = Prefix("fault");
    auto host = StartFaultyHost(prefix, fault.faults);
    const CheckRun run = RunCheck(prefix, fault.checkOptions);
    EXPECT_THAT(run.output, Finds(fault.expectedLine));
    EXPECT_EQ(run.status, 1);
    // Only the host that keeps every other rule: one FAIL, the others passed or not run.
    EXPECT_THAT(run.output, Finds(R"(checks: [0-9]+ passed, [0-9]+ warned, 1 failed)"));
  }
}

// Access 1 is never answered, so the check has to give up at its first time-out. Each check listed
// below must then print a SKIP line, not a PASS that nothing backs.
TEST_F(HostCheckTest, UnansweredAccessEndsTheSeriesAndTheRestIsNotRun) {
  const std::string prefix = Prefix("stuck");
  auto host = StartFaultyHost(prefix, {"--never-answer-at", "1"});
  const auto start = std::chrono::steady_clock::now();
  const CheckRun run = RunCheck(prefix, {"--timeout-ms", "300"});
  // Unended, the series would wait out 300 ms for each of its accesses, for minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(run.status, 1);
  for (const char* check : {"answers-once", "no-unasked-answer", "request-unchanged",
                            "read-value-written", "all-registers", "reopen", "latency"}) {
    EXPECT_THAT(run.output, HasSubstr(std::string("SKIP ") + check + ": not run")) << check;
  }
}

TEST_F(HostCheckTest, NoHostOnTheLinkIsOneFailureThatSaysSo) {
  const std::string prefix = Prefix("nohost");
  const CheckRun run = RunCheck(prefix, {"--timeout-ms", "1000"});
  EXPECT_EQ(run.status, 1);
  // The whole output is compared, so no further check may print a line, not even a SKIP: the
  // missing host is the only check counted, with 0 not run.
  EXPECT_EQ(run.output, "FAIL host-present: no host on the link " + prefix +
                            ": none has opened it or answered within 1000 ms; start one "
                            "(port-host --prefix " +
                            prefix +
                            ") and check again\n1 checks: 0 passed, 0 warned, 1 failed, 0 "
                            "not run\n");
}

// A missing claim alone gives WARN and leaves the status at 0. The search for FAIL covers the
// whole output, so no other check may fail either.
TEST_F(HostCheckTest, HostThatDoesNotClaimItsRoleIsAWarningOnly) {
  const std::string prefix = Prefix("noclaim");
  auto host = StartFaultyHost(prefix, {"--no-claim"});
  const CheckRun run = RunCheck(prefix);
  EXPECT_THAT(run.output, HasSubstr("WARN claims-role: the host does not claim its role; a "
                                    "second host on this link would not be refused\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("FAIL")));
  EXPECT_EQ(run.status, 0);
}

TEST_F(HostCheckTest, CheckStartedBeforeTheHostWaitsForItAndSeesItsClaim) {
  for (const bool bundled : {true, false}) {
    SCOPED_TRACE(bundled ? "port-host" : "faulty-host");
    const std::string prefix = Prefix("late");
    // A time-out far above any host's start, so that the host comes while the first
    // access still waits. The latency rule's bound is one that no answer within that
    // time-out can exceed: this test is about the claim, not the machine's speed.
    ChildProcess check({kPortBench, "--check", "--prefix", prefix, "--timeout-ms", "120000",
                        "--max-latency-us", "120000000"},
                       /*withStandardError=*/true);
    check.CloseInput();
    ASSERT_TRUE(check.ReadUntil("waiting for the port host on the link " + prefix,
                                std::chrono::seconds(60)));
    std::unique_ptr<ChildProcess> host;
    if (bundled) {
      host =
          std::make_unique<ChildProcess>(std::vector<std::string>{kPortHost, "--prefix", prefix});
      ASSERT_EQ(host->ReadLine(), "port-host: serving " + prefix);
    } else {
      host = StartFaultyHost(prefix, {});
    }
    std::string output = check.ReadAll(std::chrono::seconds(120));
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    EXPECT_EQ(check.Wait(std::chrono::seconds(120)), 0) << output;
    EXPECT_THAT(output, HasSubstr("PASS claims-role: the host holds its role's claim"));
    EXPECT_THAT(output, Not(Finds("FAIL|WARN")));
    if (bundled) {
      host->Stop(StopBy::Terminate);
    } else {
      host->CloseInput();
    }
    host->Wait();
  }
}

// The latency bound of 60000000 us is 60 seconds. With the register model asked for, ten checks
// are expected to run and pass, and the printed lines and the JSON file must both show it.
TEST_F(HostCheckTest, BundledHostPassesEveryCheckWithItsRegisterModel) {
  const std::string prefix = Prefix("bundled");
  ChildProcess host({kPortHost, "--prefix", prefix});
  ASSERT_EQ(host.ReadLine(), "port-host: serving " + prefix);
  const std::string json = testing::TempDir() + "/" + UniqueName("check") + ".json";
  // The latency rule's bound is the host author's; this test is about the protocol, so its
  // bound is one that no answer within the check's own time-out can exceed.
  const CheckRun run =
      RunCheck(prefix, {"--model", "registers", "--max-latency-us", "60000000", "--json", json});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, Not(Finds("FAIL|WARN|SKIP")));
  // The leading LF ties the count to the start of a line, so that "110 checks" would not match.
  EXPECT_THAT(run.output, HasSubstr("\n10 checks: 10 passed, 0 warned, 0 failed, 0 not run\n"));

  std::ifstream file(json);
  const nlohmann::json report = nlohmann::json::parse(file);
  // Asserted, not just expected, because entry 0 is read below and an empty list has none.
  ASSERT_EQ(report["checks"].size(), 10u);
  for (const auto& check : report["checks"]) {
    EXPECT_TRUE(check["passed"].get<bool>()) << check.dump();
    EXPECT_EQ(check["severity"], "pass");
    // A check that passed must still say what it found.
    EXPECT_FALSE(check["detail"].get<std::string>().empty());
  }
  EXPECT_EQ(report["checks"][0]["name"], "claims-role");
  EXPECT_EQ(report["program"], "port-bench");
  std::remove(json.c_str());
  host.Stop(StopBy::Terminate);
  host.Wait();
}

}  // namespace

}  // namespace portlink
