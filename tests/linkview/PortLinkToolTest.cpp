// port-link run as a user runs it, beside real hosts and programs on links of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include <optional>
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
using ::testing::StartsWith;

namespace {

using PortLinkToolTest = NamedObjectTest;

// What one finished run leaves behind: standard output and standard error in a single string, and
// the exit status. An empty status equals no number, so a run without one fails the status checks
// below.
struct ToolRun {
  std::string output;
  std::optional<int> status;
};

// Runs the tool to its end. Its input is closed first, so it can't sit waiting for a user, and its
// output is read to the end before the wait, since a child blocked on a full pipe would never
// exit.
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
  // A constructor can't use the ASSERT macros, which return a value-less failure from a function,
  // so failures here are recorded and the test goes on with whatever was started.
  explicit ServedLink(const std::string& prefix)
      : host({kPortHost, "--prefix", prefix, "--quiet"}),
        bench({kPortBench, "--prefix", prefix, "--accesses", "1000000000", "--phase", "pd-read",
               "--no-progress", "--no-wait"}) {
    EXPECT_TRUE(WaitUntilClaimed(prefix, LinkRole::Host));
    EXPECT_TRUE(WaitUntilClaimed(prefix, LinkRole::Program));
    // Its accesses have begun once it names its phase.
    for (int line = 0; line < 3; ++line) {
      // No line means that the bench has nothing more to say: the loop ends early and falls
      // through to the failure. Only a line with "Testing" among the first three returns before
      // it.
      const std::optional<std::string> said = bench.ReadLine();
      if (!said) break;
      if (said->find("Testing") != std::string::npos) return;
    }
    ADD_FAILURE() << "port-bench did not begin its phase";
  }
  // Declared before the bench, so the host is started first and destroyed last.
  ChildProcess host;
  ChildProcess bench;
};

// Checks one live link through all three commands: the JSON of show against the known process ids,
// then a clean that must leave everything in place, then the line that list prints.
TEST_F(PortLinkToolTest, ShowsWhoHoldsEachRoleTheTurnAndTheRateAndCleansNothingHeld) {
  const std::string prefix = Prefix("served");
  ServedLink link(prefix);
  // A sample long beside a busy machine's pauses, so that it sees accesses.
  const ToolRun show = RunPortLink({"show", prefix, "--json", "--sample-ms", "2000"});
  ASSERT_EQ(show.status, 0) << show.output;
  const nlohmann::json links = nlohmann::json::parse(show.output);
  // Asserted, not expected: indexing an empty constant JSON array is undefined.
  ASSERT_EQ(links.size(), 1u);
  const nlohmann::json& shown = links[0];
  EXPECT_EQ(shown["prefix"], prefix);
  EXPECT_EQ(shown["host"]["holders"][0]["pid"], link.host.Pid());
  EXPECT_EQ(shown["host"]["holders"][0]["program"], "port-host");
  EXPECT_EQ(shown["program"]["holders"][0]["pid"], link.bench.Pid());
  EXPECT_EQ(shown["program"]["holders"][0]["program"], "port-bench");
  EXPECT_TRUE(shown["turn"]["marked"].get<bool>());
  EXPECT_GT(shown["accesses_per_second"].get<double>(), 0.0);
  // Asserted so that the loop below can't pass by having no file to look at.
  ASSERT_EQ(shown["files"].size(), 5u);
  for (const auto& file : shown["files"]) {
    EXPECT_EQ(file["state"], "held") << file.dump();
    EXPECT_EQ(file["mode"], "0600");
    EXPECT_EQ(file["uid"], geteuid());
  }
  // What show says a clean would do has to agree with the real clean that follows: nothing in
  // either.
  EXPECT_TRUE(shown["clean_removes"].empty());

  // Having nothing it may remove is no error for clean, so the status is still 0.
  const ToolRun clean = RunPortLink({"clean", prefix});
  EXPECT_EQ(clean.status, 0);
  EXPECT_THAT(clean.output, Not(HasSubstr("removed")));
  // The match stops after the program's name, leaving the rest of the line open.
  EXPECT_THAT(clean.output, HasSubstr("Host_claim: held by pid " + std::to_string(link.host.Pid()) +
                                      " (port-host"));
  // The tool's own words are not enough here: each object of the link is looked up after the
  // clean.
  for (const std::string& name : LinkObjectNames(prefix)) EXPECT_TRUE(ObjectExists(name)) << name;

  // The list covers the machine, where other links may exist, so only this link's entry is
  // searched for.
  const ToolRun list = RunPortLink({"list"});
  EXPECT_THAT(list.output, HasSubstr(prefix + ": host pid " + std::to_string(link.host.Pid()) +
                                     " (port-host, user "));
  // The program ends first, while its host still serves it; only then is the host told to end.
  link.bench.Stop(StopBy::Terminate);
  link.bench.Wait();
  link.host.Stop(StopBy::Terminate);
  link.host.Wait();
}

// Killed, both sides leave their files to nobody: port-link shows them as such and a clean
// removes those of the user, and leaves another user's with the reason and what to do.
TEST_F(PortLinkToolTest, LeftoversOfKilledProcessesAreShownAndOnlyTheUsersAreCleaned) {
  // The inner block ends the link's processes before show runs, and leaves only the prefix to find
  // their files by.
  const std::string prefix = Prefix("killed");
  {
    ServedLink link(prefix);
    link.bench.Stop(StopBy::Kill);
    link.host.Stop(StopBy::Kill);
    // A kill only sends the signal. Waiting for both makes sure that they are gone, and their
    // holds on the files with them, before the tool looks.
    link.bench.Wait();
    link.host.Wait();
  }
  const ToolRun show = RunPortLink({"show", prefix});
  EXPECT_EQ(show.status, 0);
  EXPECT_THAT(show.output, HasSubstr("  host:    nobody\n  program: nobody\n"));
  EXPECT_THAT(show.output, HasSubstr("a clean (port-link clean " + prefix + ") removes:"));
  const std::vector<std::string> names = LinkObjectNames(prefix);
  // The two spaces after the name end it, so a longer name that begins alike does not count as a
  // match.
  for (const std::string& name : names) {
    EXPECT_THAT(show.output, HasSubstr("kobj." + name + "  "));
  }
  EXPECT_THAT(show.output, Not(HasSubstr("held by pid")));

  // Another user's leftover: a file of the link handed to a user id nobody here has.
  const bool asRoot = geteuid() == 0;
  const std::string others = "/dev/shm/kobj." + PortObjectName(prefix, kHostClaimSuffix);
  // Giving a file away needs root, so any other user runs this test without the foreign leftover
  // and expects the clean to take all files.
  if (asRoot) {
    ASSERT_EQ(chown(others.c_str(), 4321, 4321), 0);
  }
  const ToolRun clean = RunPortLink({"clean", prefix});
  // A file left to its owner does not turn the clean into a failure.
  EXPECT_EQ(clean.status, 0) << clean.output;
  EXPECT_THAT(clean.output,
              HasSubstr("removed /dev/shm/kobj." + PortObjectName(prefix, kRegionSuffix) +
                        ": nobody holds it: left by processes that are gone\n"));
  if (asRoot) {
    EXPECT_THAT(clean.output, HasSubstr("left " + others +
                                        ": nobody holds it, but it is owned by uid 4321, not by "
                                        "you (root): run port-link clean as uid 4321, or remove "
                                        "it as root\n"));
    // Still there after the clean, so the test removes it itself; otherwise the checks below, that
    // no object is left and that show finds no link, would fail.
    EXPECT_EQ(access(others.c_str(), F_OK), 0);
    unlink(others.c_str());
  } else {
    std::cout << "[ SKIPPED  ] another user's leftover: chown needs root\n";
  }
  for (const std::string& name : names) EXPECT_FALSE(ObjectExists(name)) << name;
  const ToolRun after = RunPortLink({"show", prefix});
  // Leftovers alone gave status 0 above; a link without a single file gives 1.
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.output, "port-link: no files of the link " + prefix + " on this machine\n");
}

// A file of a link whose name another user chose: the name reaches the terminal only
// escaped, byte for byte as ls -b writes it.
struct ChosenName {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* what;
  // Appended unescaped to a unique name. As a C string it ends at the first zero byte, which a
  // file name can't hold either.
  const char* bytes;
  const char* escaped;
  // In JSON, where it differs: bytes that are not UTF-8 become U+FFFD.
  const char* inJson = nullptr;
};

class EscapedNameTest : public PortLinkToolTest,
                        public ::testing::WithParamInterface<ChosenName> {};

// Every byte of `output` is printable or a line end.
bool IsPrintable(const std::string& output) {
  // Bytes from 0x80 up fail on either kind of char: signed they are negative and so below the
  // space, unsigned they are above '~'. Tab, carriage return, escape and 0x7f are refused too.
  for (const char byte : output) {
    if (byte != '\n' && (byte < ' ' || byte > '~')) return false;
  }
  return true;
}

// Plants one file under a hostile name and takes it through list, show, JSON and clean, comparing
// with the escaped form each time.
TEST_P(EscapedNameTest, ListShowAndCleanPrintTheNameEscaped) {
  const std::string unique = UniqueName("chosen");
  const std::string prefix = unique + GetParam().bytes;
  const std::string escaped = unique + GetParam().escaped;
  // A plain file with a few bytes of text is enough to make the link appear, without any process
  // that holds it. The block below closes the stream, so the text is written before the tool runs.
  const std::string file = "/dev/shm/kobj." + PortObjectName(prefix, kRegionSuffix);
  { std::ofstream(file) << "no object"; }
  ASSERT_EQ(access(file.c_str(), F_OK), 0);

  const ToolRun list = RunPortLink({"list", "--sample-ms", "1"});
  EXPECT_EQ(list.status, 0);
  EXPECT_TRUE(IsPrintable(list.output)) << list.output;
  // The line end put in front lets the first line match as well, and demands that the escaped name
  // starts its line.
  EXPECT_THAT("\n" + list.output,
              HasSubstr("\n" + escaped + ": host nobody; program nobody; turn "));

  // The name goes in as raw bytes in one argument; no shell reads it, so only the output is
  // escaped.
  const ToolRun show = RunPortLink({"show", prefix, "--sample-ms", "1"});
  EXPECT_EQ(show.status, 0);
  EXPECT_TRUE(IsPrintable(show.output)) << show.output;
  const std::string escapedFile = "/dev/shm/kobj." + escaped + kLinkVersion + kRegionSuffix;
  EXPECT_THAT(show.output, StartsWith("link " + escaped + "\n"));
  EXPECT_THAT(show.output, HasSubstr("\n    " + escapedFile + "  no object"));
  EXPECT_THAT(show.output, HasSubstr("a clean (port-link clean " + escaped + ") removes:\n"));

  // JSON keeps the name, but for bytes that are not UTF-8.
  const ToolRun json = RunPortLink({"show", prefix, "--json", "--sample-ms", "1"});
  ASSERT_EQ(json.status, 0) << json.output;
  // Parsing undoes JSON's own escapes, so the raw bytes are compared. In the Octal case 7f and c3
  // a9 are valid UTF-8 and stay, while the lone ff comes back as ef bf bd.
  EXPECT_EQ(nlohmann::json::parse(json.output)[0]["prefix"],
            unique + (GetParam().inJson ? GetParam().inJson : GetParam().bytes));

  const ToolRun clean = RunPortLink({"clean", prefix});
  EXPECT_EQ(clean.status, 0);
  // Compared whole: one file, one line, and the name's own line end adds no second.
  EXPECT_EQ(clean.output,
            "removed " + escapedFile + ": nobody holds it: left by processes that are gone\n");
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  // Does nothing after a successful clean; after a failed one it keeps the file from staying on
  // the machine.
  unlink(file.c_str());
}

// In ForgedLine the line end turns into \n and each space gets a backslash, while the bracket
// stays. Octal shows bytes without a short escape as three octal digits: 0x7f is 177 and 0xff is
// 377.
INSTANTIATE_TEST_SUITE_P(
    BytesOfTheName, EscapedNameTest,
    ::testing::Values(
        ChosenName{"ScreenClear", "\x1b[2J\x1b[H", "\\033[2J\\033[H"},
        ChosenName{"ForgedLine", "\nroot: host pid 1 (init", "\\nroot:\\ host\\ pid\\ 1\\ (init"},
        ChosenName{"NamedEscapes", "\r\t\a\b\v\f", "\\r\\t\\a\\b\\v\\f"},
        ChosenName{"Backslash", "back\\slash", "back\\\\slash"},
        ChosenName{"Octal", "\x7f\xc3\xa9\xff", "\\177\\303\\251\\377", "\x7f\xc3\xa9\xef\xbf\xbd"},
        ChosenName{"Printable", "plain-name_1.2", "plain-name_1.2"}),
    [](const ::testing::TestParamInfo<ChosenName>& info) { return std::string(info.param.what); });

TEST_F(PortLinkToolTest, CleanOfALinkWithNothingLeftEndsWithStatusZero) {
  const std::string prefix = Prefix("nothing");
  const ToolRun clean = RunPortLink({"clean", prefix});
  EXPECT_EQ(clean.status, 0) << clean.output;
  EXPECT_EQ(clean.output, "no link files to clean\n");
  const ToolRun json = RunPortLink({"clean", prefix, "--json"});
  EXPECT_EQ(json.status, 0) << json.output;
  EXPECT_EQ(nlohmann::json::parse(json.output), nlohmann::json::array());
}

// A host in another mount namespace, with a /dev/shm of its own, holds files of the same
// paths that are not this namespace's: it is no holder of this namespace's link.
TEST_F(PortLinkToolTest, HolderInAnotherMountNamespaceIsNoHolderHere) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  const std::string prefix = Prefix("namespaces");
  // Private propagation keeps the new tmpfs out of this namespace. The shell receives the host's
  // path as $0 and the prefix as $1, so neither needs quoting, and exec keeps the process id,
  // which makes Pid() that of the host itself.
  ChildProcess elsewhere(
      {"/usr/bin/unshare", "-m", "--propagation", "private", "sh", "-c",
       "mount -t tmpfs tmpfs /dev/shm && exec \"$0\" --prefix \"$1\"", kPortHost, prefix},
      /*withStandardError=*/true);
  // Its files exist once it says so, and only then does the second host start on the same prefix.
  ASSERT_EQ(elsewhere.ReadLine(), "port-host: serving " + prefix);
  auto host = StartPortHost(prefix);
  ASSERT_TRUE(host);
  const std::string here = "pid " + std::to_string(host->Pid()) + " (port-host";
  // The bracket after the number keeps pid 12 from matching inside pid 123.
  const std::string there = "pid " + std::to_string(elsewhere.Pid()) + " (";

  const ToolRun list = RunPortLink({"list", "--sample-ms", "1"});
  EXPECT_THAT(list.output, HasSubstr(prefix + ": host " + here + ", user "));
  EXPECT_THAT(list.output, Not(HasSubstr(there))) << list.output;
  const ToolRun show = RunPortLink({"show", prefix, "--json", "--sample-ms", "1"});
  ASSERT_EQ(show.status, 0) << show.output;
  const nlohmann::json shown = nlohmann::json::parse(show.output)[0];
  ASSERT_EQ(shown["host"]["holders"].size(), 1u) << shown.dump();
  EXPECT_EQ(shown["host"]["holders"][0]["pid"], host->Pid());

  StopPortHost(*host);
  elsewhere.Stop(StopBy::Terminate);
  EXPECT_EQ(elsewhere.Wait(), 0);
}

TEST_F(PortLinkToolTest, UsageErrorsAreOneLineAndStatusTwo) {
  // In turn: no command, an unknown command, a prefix with a slash, and a sample time of zero.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"remove"}, {"show", "a/b"}, {"list", "--sample-ms", "0"}}) {
    const ToolRun run = RunPortLink(arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  }
}

}  // namespace

}  // namespace portlink
