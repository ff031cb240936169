// Usage errors, help and the version of both programs: one line, their status, and
// nothing of the default link made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "HelperPaths.h"

namespace portlink {

using ::testing::HasSubstr;

namespace {

using UsageTest = DefaultLinkTest;  // nothing of the default link may be made

// Runs the programs with bad command lines from a table, then with the help and version options,
// and checks the text and exit status of each run. A table row becomes an argument vector for a
// child process, whose output is read to the end before its status is collected. Refused calls
// must end with 2, help and version with 0. A new usage error needs only a new row, since one loop
// handles them all.
struct Usage {
  const char* program;
  std::vector<std::string> arguments;
  // Looked for as plain text anywhere in the output, so it has to be written as the program prints
  // it, escapes included: the argument with a real line feed is expected back as a backslash and
  // an n.
  const char* named;       // the option the message must name
  const char* fault = "";  // and, where given, the fault it must say
};

// Rows cover malformed values, values out of range, missing values and options that do not go
// together. Some sit right at a limit: a prefix of 224 bytes is one more than the 223 allowed.
// Leading zeros do not make a number malformed, so 0010000000000 must be reported as out of range
// and not as something other than a whole number. The rows for CPU 4095 and 4000-4095:5 count on a
// machine where the process may not run on those CPUs; for the range, the message must name its
// first CPU, 4000.
const Usage kUsageErrors[] = {
    {kPortBench, {"--bogus"}, "--bogus"},
    {kPortBench, {"--bo\ngus\x01"}, "--bo\\ngus\\x01"},
    {kPortBench, {"--accesses", "1\n2"}, "--accesses", "'1\\n2' is not a whole number"},
    {kPortBench, {"--accesses"}, "--accesses"},
    {kPortBench, {"--accesses", "many"}, "--accesses"},
    {kPortBench, {"--accesses", "-3"}, "--accesses"},
    {kPortBench, {"--accesses", "0"}, "--accesses"},
    {kPortBench, {"--accesses", "1000000001"}, "--accesses"},
    {kPortBench, {"--accesses", "2.5"}, "--accesses", "not a whole number"},
    {kPortBench, {"--accesses", "0x10"}, "--accesses", "not a whole number"},
    {kPortBench, {"--accesses", " 10"}, "--accesses", "not a whole number"},
    {kPortBench, {"--accesses", "-"}, "--accesses", "not a whole number"},
    {kPortBench, {"--iterations", "0"}, "--iterations"},
    {kPortBench, {"--iterations", "2.5"}, "--iterations", "not a whole number"},
    {kPortBench, {"--iterations", "10", "--accesses", "10"}, "--iterations"},
    {kPortBench, {"--check", "--iterations", "10"}, "--iterations"},
    {kPortBench, {"--accesses", "0010000000000"}, "--accesses", "not in range"},
    {kPortBench, {"--warmup", "1e3"}, "--warmup", "not a whole number"},
    {kPortBench, {"--repeat", "3.0"}, "--repeat", "not a whole number"},
    {kPortBench, {"--timeout-ms", "017777777777777"}, "--timeout-ms", "not in range"},
    {kPortBench, {"--phase", "pd-wrote"}, "--phase"},
    {kPortBench, {"--histogram"}, "--histogram"},
    {kPortBench, {"--warmup", "-1"}, "--warmup"},
    {kPortBench, {"--repeat", "0"}, "--repeat"},
    {kPortBench, {"--timeout-ms", "0"}, "--timeout-ms"},
    {kPortBench, {"--timeout-ms", "99999999999"}, "--timeout-ms"},
    {kPortBench, {"--json"}, "--json"},
    {kPortBench, {"--json", ""}, "--json", "not an empty one"},
    {kPortBench, {"--prefix", ""}, "--prefix", "1 to 223 bytes"},
    {kPortBench, {"--prefix", std::string(224, 'p')}, "--prefix", "1 to 223 bytes"},
    {kPortBench, {"--check", "--accesses", "10"}, "--accesses"},
    {kPortBench, {"--check", "--phase", "all"}, "--phase"},
    {kPortBench, {"--latency", "--check"}, "--latency"},
    {kPortBench, {"--check", "--no-wait"}, "--no-wait"},
    {kPortBench, {"--max-latency-us", "5"}, "--max-latency-us"},
    {kPortBench, {"--check", "--max-latency-us", "0"}, "--max-latency-us"},
    {kPortBench, {"--check", "--max-latency-us", "nan"}, "--max-latency-us", "not a finite number"},
    {kPortBench, {"--check", "--max-latency-us", "inf"}, "--max-latency-us", "not a finite number"},
    {kPortBench,
     {"--check", "--max-latency-us", "-Infinity"},
     "--max-latency-us",
     "not a finite number"},
    {kPortBench, {"--check", "--model", "pins"}, "--model"},
    {kPortBench, {"--cpu"}, "--cpu"},
    {kPortBench, {"--cpu", ""}, "--cpu", "not a list of CPUs"},
    {kPortBench, {"--cpu", "0,"}, "--cpu", "not a list of CPUs"},
    {kPortBench, {"--cpu", "2-1"}, "--cpu", "not a list of CPUs"},
    {kPortBench, {"--cpu", "0-3:0"}, "--cpu", "not a list of CPUs"},
    {kPortBench, {"--cpu", "0x1"}, "--cpu", "not a list of CPUs"},
    {kPortBench, {"--cpu", "-1"}, "--cpu", "not a list of CPUs"},
    {kPortBench, {"--cpu", "99999999999"}, "--cpu", "not a list of CPUs"},
    {kPortBench, {"--cpu", "4095"}, "--cpu", "CPU 4095 is not one this process may run on"},
    {kPortHost, {"--bogus"}, "--bogus"},
    {kPortHost, {"--delay-us", "-1"}, "--delay-us"},
    {kPortHost, {"--delay-us", "08.5"}, "--delay-us", "not a whole number"},
    {kPortHost, {"--jitter-us", "soon"}, "--jitter-us", "not a whole number"},
    {kPortHost, {"--prefix", ""}, "--prefix", "1 to 223 bytes"},
    {kPortHost, {"--cpu", "one"}, "--cpu", "not a list of CPUs"},
    {kPortHost, {"--cpu", "4000-4095:5"}, "--cpu", "CPU 4000 is not one this process may run on"},
};

TEST_F(UsageTest, EveryUsageErrorIsOneLineNamingTheOptionAndStatusTwo) {
  for (const Usage& usage : kUsageErrors) {
    // The program's path goes first as argument zero, followed by the row's arguments in their
    // order.
    std::vector<std::string> argv{usage.program};
    argv.insert(argv.end(), usage.arguments.begin(), usage.arguments.end());
    // Quotes around each argument keep empty ones and leading spaces visible, as in '' or ' 10'.
    // The trace lasts for one pass of the loop, so a failed check shows which call it belongs to.
    std::string call;
    for (const std::string& arg : argv) call += " '" + arg + "'";
    SCOPED_TRACE(call);
    // Standard error is asked for as well, so that the message is part of what ReadAll returns.
    ChildProcess run(argv, /*withStandardError=*/true);
    run.CloseInput();
    const std::string output = run.ReadAll();
    // Status 2 sets a usage error apart from the status 1 that both programs give when the shared
    // memory cannot be created. The checks are EXPECT, so one bad row does not stop the rest from
    // running.
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_THAT(output, AllOf(HasSubstr(usage.named), HasSubstr(usage.fault)));
    // The first line feed must also be the last character: for "abc\n" find gives 3 and size() - 1
    // is 3. A second line makes find stop earlier, and text without a line feed gives npos. Empty
    // output would pass here, as 0 - 1 wraps to npos, but the check for the option's name above
    // fails on it.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "not one line: " << output;
  }
}

TEST_F(UsageTest, HelpAndVersionEndAtOnceWithStatusZero) {
  for (const char* program : {kPortBench, kPortHost}) {
    // Unlike the usage errors, help is read without asking for standard error. Two fragments are
    // enough, so the rest of the help text can change freely.
    ChildProcess help({program, "--help"});
    EXPECT_THAT(help.ReadAll(), AllOf(HasSubstr("Usage: "), HasSubstr("--prefix"))) << program;
    EXPECT_EQ(help.Wait(), 0);
  }
  // Pairs each path with the name the program must print for itself, because the path is not what
  // appears in the version line.
  const struct {
    const char* path;
    const char* name;
  } kPrograms[] = {{kPortBench, "port-bench"}, {kPortHost, "port-host"}};
  for (const auto& program : kPrograms) {
    // MatchesRegex has to match the whole output, so extra text before or after the version line
    // fails. Both programs are held to the same version macro.
    ChildProcess version({program.path, "--version"});
    // Written as text: Windows ends the line with CR LF.
    EXPECT_THAT(version.ReadAll(), testing::MatchesRegex(std::string(program.name) + " " +
                                                         PORT_BENCH_VERSION + "\r?\n"));
    EXPECT_EQ(version.Wait(), 0);
  }
}

}  // namespace

}  // namespace portlink
