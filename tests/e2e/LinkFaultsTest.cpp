// What keeps a link from being opened, said in words with what to do: a read-only or full
// /dev/shm, another user's leftover, a host and program run as two users. Each case runs
// in a mount namespace of its own with a tmpfs of its own at /dev/shm, so nothing here
// touches the test's own objects; that takes root, and the cases say so and skip without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "HelperPaths.h"
#include "TestObjects.h"

namespace portlink {

using ::testing::HasSubstr;

namespace {

struct FaultRun {
  std::string output;
  std::optional<int> status;
};

// Runs `argv` after `setUp` (shell commands), in a namespace whose /dev/shm is a fresh
// tmpfs mounted with `mountOptions`.
FaultRun RunWithOwnShm(const std::string& mountOptions, const std::string& setUp,
                       const std::vector<std::string>& argv) {
  std::vector<std::string> command{
      "/usr/bin/unshare",
      "-m",
      "--propagation",
      "private",
      "sh",
      "-c",
      "mount -t tmpfs -o " + mountOptions + " tmpfs /dev/shm || exit 99; " + setUp + " \"$@\"",
      "sh"};
  command.insert(command.end(), argv.begin(), argv.end());
  ChildProcess run(command, /*withStandardError=*/true);
  run.CloseInput();
  std::string output = run.ReadAll();
  return {output, run.Wait()};
}

bool CanMountTmpfs() {
  return geteuid() == 0 && std::system(
                               "unshare -m --propagation private sh -c "
                               "'mount -t tmpfs tmpfs /dev/shm' >/dev/null 2>&1") == 0;
}

#define SKIP_WITHOUT_TMPFS()                                            \
  if (!CanMountTmpfs())                                                 \
  GTEST_SKIP() << "needs root and mount namespaces to make a /dev/shm " \
                  "of its own"

constexpr const char* kPrefix = "FaultLink";
const std::string kRegion = std::string("/dev/shm/kobj.") + kPrefix + "SMPort_v1_1_SharedMemory";

struct FaultCase {
  const char* what;
  const char* mountOptions;
  std::string setUp;
  const char* code;
  std::string explanation;
};

TEST(LinkFaultsTest, WithOptionsEachFaultNamesItsCauseAndWhatToDo) {
  SKIP_WITHOUT_TMPFS();
  const FaultCase kCases[] = {
      {"read-only", "ro", "", "(31)",
       "/dev/shm is mounted read-only, so the link's files cannot be made there: mount it "
       "read-write (as root: mount -o remount,rw /dev/shm)."},
      // Two pages: the first claim's file fills it.
      {"full", "size=8k", "", "(8)", "/dev/shm has no space left for the link's files ("},
      {"another user's leftover", "size=1m", "install -m 0600 -o 4321 /dev/null " + kRegion + ";",
       "(5)",
       kRegion + " is owned by uid 4321, mode 0600, but this process runs as root (uid 0): run "
                 "both sides as one user, or remove it if it is a leftover (port-link clean as "
                 "its owner, or rm as root)."},
      {"a directory at the region's name", "size=1m", "mkdir -m 0700 " + kRegion + ";", "(5)",
       kRegion + " is a directory (owned by root (uid 0), mode 0700), not an object's file: "
                 "remove it, or use another prefix."},
  };
  const std::string trace = testing::TempDir() + UniqueName("faults.txt");
  std::ofstream(trace) << "0 w 0x378 0x05\n";
  for (const FaultCase& fault : kCases) {
    for (const std::vector<std::string>& program :
         {std::vector<std::string>{kPortBench, "--prefix", kPrefix, "--no-wait"},
          std::vector<std::string>{kPortHost, "--prefix", kPrefix},
          std::vector<std::string>{kPortBench, "--check", "--prefix", kPrefix},
          std::vector<std::string>{kPortBench, "--replay", trace, "--prefix", kPrefix}}) {
      SCOPED_TRACE(std::string(fault.what) + ": " + program[0] + " " + program[1]);
      const FaultRun run = RunWithOwnShm(fault.mountOptions, fault.setUp, program);
      EXPECT_EQ(run.status, 1);
      EXPECT_THAT(run.output, HasSubstr(std::string(fault.code) + ": " + fault.explanation));
    }
  }
  std::remove(trace.c_str());
}

// The classic run's report is the one it always gave.
TEST(LinkFaultsTest, WithoutArgumentsTheReportKeepsItsForm) {
  SKIP_WITHOUT_TMPFS();
  const FaultRun run = RunWithOwnShm("ro", "", {kPortBench});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output,
              testing::MatchesRegex("Exception Exception in module port-bench at [0-9A-F]{8}\\.\n"
                                    "Could not claim the program's role on the port link Port1 "
                                    "\\(31\\)\\.\r\n"));
}

// port-host run as a user of its own, port-bench as root: the program is told whose the
// link's files are.
TEST(LinkFaultsTest, HostAndProgramRunAsTwoUsersAreToldSo) {
  SKIP_WITHOUT_TMPFS();
  if (std::system("command -v useradd >/dev/null && command -v setpriv >/dev/null") != 0) {
    GTEST_SKIP() << "needs useradd and setpriv to run the host as another user";
  }
  const std::string user = "pbhost" + std::to_string(getpid());
  ASSERT_EQ(std::system(("useradd --no-create-home --shell /usr/sbin/nologin " + user).c_str()), 0);
  // The host ends with the shell, asked to stop; the program starts once the host holds
  // its claim.
  const std::string setUp = "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups " +
                            kPortHost + " --prefix " + kPrefix +
                            " --quiet >/dev/null 2>&1 & H=$!; trap 'kill $H; wait $H' EXIT; "
                            "for i in $(seq 100); do [ -e /dev/shm/kobj." +
                            kPrefix + "SMPort_v1_1_Host_claim ] && break; sleep 0.1; done;";
  const FaultRun run =
      RunWithOwnShm("size=1m", setUp, {kPortBench, "--prefix", kPrefix, "--no-wait"});
  // Refused while a process of the user's runs: the host is gone too.
  EXPECT_EQ(std::system(("userdel " + user).c_str()), 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, HasSubstr(" is owned by " + user + " (uid "));
  EXPECT_THAT(run.output, HasSubstr("but this process runs as root (uid 0): run both sides as "
                                    "one user"));
}

using OutputFaultsTest = NamedObjectTest;

// `port-bench ... | head -n 1`: the reader goes, and the run ends with status 1 and a word
// instead of a signal.
TEST_F(OutputFaultsTest, OutputThatCannotBeWrittenEndsTheRunWithStatusOneAndOneLine) {
  const std::string prefix = Prefix("headed");
  ChildProcess host({kPortHost, "--prefix", prefix});
  ASSERT_EQ(host.ReadLine(), "port-host: serving " + prefix);
  const std::string script =
      "exec 3>&1; \"$0\" --prefix \"$1\" --accesses 20000 --no-wait 2>&3 | "
      "head -n 1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"";
  ChildProcess pipeline({"/bin/bash", "-c", script, kPortBench, prefix},
                        /*withStandardError=*/true);
  pipeline.CloseInput();
  // A host kept off the CPU for a second on a busy machine brings the wait notice too.
  std::string output = pipeline.ReadAll(std::chrono::seconds(120));
  output =
      std::regex_replace(output, std::regex("port-bench: waiting for the port host[^\n]*\n"), "");
  EXPECT_EQ(output, "port-bench: cannot write to standard output: Broken pipe\nstatus 1\n");
  EXPECT_EQ(pipeline.Wait(), 0);
  StopPortHost(host);
}

}  // namespace

}  // namespace portlink
