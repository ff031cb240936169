// Recording, replaying and tapping, across real processes: port-host and port-tap record,
// port-bench replays against port-host and a host that answers otherwise, and damaged
// trace files and wrong option combinations each end in their one line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "Eventually.h"
#include "HelperPaths.h"
#include "Pcapng.h"
#include "TestObjects.h"
#include "TraceFile.h"
#include "TraceReader.h"
#include "TraceText.h"

namespace portlink {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// port-bench's four phases of this many iterations: 6 accesses an iteration, 2 of them reads.
constexpr std::size_t kIterations = 500;
// 3000 accesses. In a recording, counted from 0, pc-write takes 0 to 499, pd-write 500 to 999,
// pd-read 1000 to 1499, and the phase of all three takes 1500 to 2999 in groups of three. The
// indices used below rest on this layout.
constexpr std::size_t kRunAccesses = 6 * kIterations;

// Gives each test file names that are removed at its end, also when an ASSERT left the test early.
class TraceTest : public NamedObjectTest {
 protected:
  // Only reserves a name: nothing is created, so a test can check that a program did not make the
  // file.
  std::string File(const std::string& tag) {
    files_.push_back(testing::TempDir() + UniqueName(tag));
    return files_.back();
  }
  void TearDown() override {
    for (const std::string& file : files_) std::remove(file.c_str());
    NamedObjectTest::TearDown();
  }

 private:
  std::vector<std::string> files_;
};

// Returns once the first line has been read, so a program started next finds this one serving. A
// wrong line is recorded as a failure, but the process is still returned.
std::unique_ptr<ChildProcess> StartProgram(const std::vector<std::string>& argv,
                                           const std::string& serving) {
  auto program = std::make_unique<ChildProcess>(argv, true);
  EXPECT_EQ(program->ReadLine(), serving);
  return program;
}

// Stops a program that records into `trace`, which then holds `accesses`: asked to stop
// where the platform lets a child be asked; elsewhere once the file has them all.
int StopRecording(ChildProcess& program, const std::string& trace, std::size_t accesses) {
  // Where a child cannot be asked, Stop() gives it no chance to finish its file. Every access
  // takes a block of the same size, so the finished length is known beforehand: the header blocks
  // plus `accesses` blocks. The file is opened at its end, where tellg() is its size, and polled
  // for up to about 10 s.
  if (!ChildProcess::CanBeAskedToStop()) {
    const std::size_t whole = TraceHeaderBlocks("").size() + accesses * kPacketBlockBytes;
    for (int i = 0; i < 1000; ++i) {
      std::ifstream file(trace, std::ios::binary | std::ios::ate);
      if (file && static_cast<std::size_t>(file.tellg()) >= whole) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  program.Stop(StopBy::Interrupt);
  const std::optional<int> status = program.Wait();
  // A program that has not ended gives -1, which no caller expects. Where it could not be asked to
  // stop, its status says nothing about the recording, so 0 is returned.
  return ChildProcess::CanBeAskedToStop() ? status.value_or(-1) : 0;
}

struct Outcome {
  std::string output;
  std::optional<int> status;
};

// Input is closed first, so that a program's final read meets the end of input instead of waiting
// for a line. Output is read before Wait(), since a child blocked on a full pipe would not end.
Outcome RunProgram(const std::vector<std::string>& argv) {
  ChildProcess program(argv, true);
  program.CloseInput();
  Outcome run;
  run.output = program.ReadAll(std::chrono::seconds(60));
  run.status = program.Wait();
  return run;
}

Outcome RunBench(const std::string& prefix) {
  return RunProgram({kPortBench, "--prefix", prefix, "--accesses", std::to_string(kIterations),
                     "--no-wait", "--no-progress"});
}

// A complete run of port-bench against port-host, recorded by the host.
std::vector<TraceAccess> RecordRun(const std::string& prefix, const std::string& trace) {
  // The host is stopped before the trace is read, so the file is finished and the prefix is free
  // for the next host. Failures here are EXPECTs, so a caller that indexes into the result checks
  // its size first.
  auto host = StartProgram({kPortHost, "--prefix", prefix, "--record", trace},
                           "port-host: serving " + prefix);
  const Outcome bench = RunBench(prefix);
  EXPECT_EQ(bench.status, 0) << bench.output;
  EXPECT_EQ(StopRecording(*host, trace, kRunAccesses), 0);
  return ReadTrace(trace);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything but the times: what the accesses were and what they were answered.
std::string Contents(const std::vector<TraceAccess>& accesses) {
  std::vector<TraceAccess> untimed = accesses;
  // Two recordings of the same run differ in their times; with both set to 0 each line shows time
  // 0.000 and took=0.000, and the texts can be compared whole.
  for (TraceAccess& access : untimed) access.askedNs = access.answeredNs = 0;
  return FormatTextTrace(untimed);
}

TEST_F(TraceTest, HostRecordsEveryAccessOfARunInOrder) {
  const std::string prefix = Prefix("record");
  const std::vector<TraceAccess> trace = RecordRun(prefix, File("run.pcapng"));
  ASSERT_EQ(trace.size(), kRunAccesses);
  // pc-write, pd-write, pd-read, then all three in turn, the values the iteration's low byte.
  const std::vector<TraceAccess> firstOfEachPhase = {trace[0],
                                                     trace[kIterations],
                                                     trace[2 * kIterations],
                                                     trace[3 * kIterations],
                                                     trace[3 * kIterations + 1],
                                                     trace[3 * kIterations + 2]};
  // Values count from 1 in each phase: trace[0] holds 0x01, and trace[1000], the first pd-read,
  // holds what pd-write left last, 500 % 256 = 244 = 0xf4.
  EXPECT_EQ(Contents(firstOfEachPhase),
            "# time_us  r/w  address  value  [took=US] [span=N]\n"
            "0.000 w 0x37a 0x01 took=0.000\n"
            "0.000 w 0x378 0x01 took=0.000\n"
            "0.000 r 0x378 0xf4 took=0.000\n"  // 500's low byte, the last pd-write
            "0.000 w 0x37a 0x01 took=0.000\n"
            "0.000 w 0x378 0x01 took=0.000\n"
            "0.000 r 0x378 0x01 took=0.000\n");
  // The accesses are made one at a time, so none may be asked before the one ahead of it was
  // answered; equal times are allowed.
  for (std::size_t i = 1; i < trace.size(); ++i) {
    ASSERT_LE(trace[i - 1].answeredNs, trace[i].askedNs) << "access " << i + 1;
  }
}

TEST_F(TraceTest, RecordedRunReplaysAgainstPortHostWithoutMismatch) {
  const std::string prefix = Prefix("replay");
  const std::string trace = File("run.pcapng");
  RecordRun(prefix, trace);
  auto host = StartProgram({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix);
  // The run has 1000 reads, 500 from pd-read and 500 from the last phase, and two loops double
  // them to the 2000 expected below. The second loop starts with the registers as the first left
  // them, which is no mismatch because each read in the trace follows a write of its value.
  const Outcome replay =
      RunProgram({kPortBench, "--prefix", prefix, "--replay", trace, "--top-speed", "--loop", "2"});
  EXPECT_EQ(replay.status, 0) << replay.output;
  EXPECT_THAT(replay.output, HasSubstr(", 2 loops, at top speed\r\n"));
  EXPECT_THAT(replay.output, HasSubstr("all 2000 reads answered as recorded\r\n"));
  host->Stop(StopBy::Terminate);
  host->Wait();
}

TEST_F(TraceTest, ReplayAgainstAHostThatAnswersOtherwiseNamesTheFirstMismatch) {
  const std::string prefix = Prefix("mismatch");
  const std::string trace = File("run.pcapng");
  RecordRun(prefix, trace);
  // A read of pd-read, the 200th: answered 0x0b (0xf4 flipped), recorded 0xf4.
  const std::size_t wrong = 2 * kIterations + 200;
  // The same wrong answer is given in both passes: compared, it makes the status 1; with
  // --no-compare it goes unreported and the status is 0.
  for (const bool compare : {true, false}) {
    SCOPED_TRACE(compare ? "compared" : "not compared");
    ChildProcess host({kFaultyHost, prefix, "--wrong-read-at", std::to_string(wrong)});
    ASSERT_EQ(host.ReadLine(), "ready");
    std::vector<std::string> argv = {kPortBench, "--prefix", prefix,
                                     "--replay", trace,      "--top-speed"};
    if (!compare) argv.push_back("--no-compare");
    const Outcome replay = RunProgram(argv);
    if (compare) {
      EXPECT_EQ(replay.status, 1) << replay.output;
      // Only the access's time varies between runs, so it alone is matched by a pattern. Access
      // numbers count from 1 and include writes: 1200 is 1000 writes, then the 200th read.
      EXPECT_TRUE(std::regex_search(
          replay.output,
          std::regex(
              "\nFAIL replay: access " + std::to_string(wrong) +
              " at [0-9]+\\.[0-9]{3} us in the trace \\(read of 0x378\\) was answered "
              "0x0b, recorded 0xf4\r\n1 of 1000 reads answered otherwise than recorded\r\n")))
          << replay.output;
    } else {
      EXPECT_EQ(replay.status, 0) << replay.output;
      EXPECT_THAT(replay.output, HasSubstr("answers not compared\r\n"));
    }
    // This host is ended through its input, not by a signal, and its status shows that it ended in
    // order.
    host.CloseInput();
    EXPECT_EQ(host.Wait(), 0);
  }
}

TEST_F(TraceTest, ReplayGivesTheMismatchesByRegisterAndKindWithTheFirstOfEach) {
  const std::string prefix = Prefix("kinds");
  const std::string trace = File("device.txt");
  // Recorded from a device whose status reads 0xff and whose control reads back bit 1
  // clear; port-host's status reads 0x7f and its control what was written.
  std::ofstream(trace) << "0 w 0x378 0x05\n1 r 0x378 0x05\n2 r 0x379 0xff\n3 r 0x379 0xff\n"
                          "4 r 0x379 0xff\n5 r 0x379 0xff\n6 w 0x37a 0x03\n7 r 0x37a 0x01\n";
  const std::string json = File("kinds.json");
  auto host = StartProgram({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix);
  const Outcome replay = RunProgram(
      {kPortBench, "--prefix", prefix, "--replay", trace, "--top-speed", "--json", json});
  // Of the six reads only the one of 0x378 agrees. Differing bits are the exclusive or of both
  // values: 0x7f and 0xff give 0x80, 0x03 and 0x01 give 0x02. Reads with the same register and the
  // same bits count as one kind, and of the four status reads the first three are named.
  EXPECT_EQ(replay.status, 1) << replay.output;
  EXPECT_THAT(replay.output,
              HasSubstr("5 of 6 reads answered otherwise than recorded\r\n"
                        "  0x379 (status), bits 0x80 differing: 4 reads; first access 3 (0x7f, "
                        "recorded 0xff), access 4 (0x7f, recorded 0xff), access 5 (0x7f, "
                        "recorded 0xff)\r\n"
                        "  0x37a (control), bits 0x02 differing: 1 read; first access 8 (0x03, "
                        "recorded 0x01)\r\n"));
  std::ifstream file(json);
  const nlohmann::json report = nlohmann::json::parse(file);
  const nlohmann::json& kinds = report["replay"]["mismatches_by_kind"];
  // An ASSERT, because the lines below index both entries; the same holds for the three entries of
  // "first".
  ASSERT_EQ(kinds.size(), 2u) << kinds.dump();
  EXPECT_EQ(kinds[0]["register"], "status");
  EXPECT_EQ(kinds[0]["port"], 0x379);
  EXPECT_EQ(kinds[0]["differing_bits"], 0x80);
  EXPECT_EQ(kinds[0]["count"], 4);
  ASSERT_EQ(kinds[0]["first"].size(), 3u);
  // Access 6 differs in the same way but is only counted: the list stops at three.
  EXPECT_EQ(kinds[0]["first"][2]["access"], 5);
  EXPECT_EQ(kinds[1]["register"], "control");
  EXPECT_EQ(kinds[1]["first"][0]["answered"], 0x03);
  EXPECT_EQ(kinds[1]["first"][0]["recorded"], 0x01);
  host->Stop(StopBy::Terminate);
  host->Wait();
}

TEST_F(TraceTest, ReplayAtTheRecordedTimingKeepsTheTraceTimes) {
  const std::string prefix = Prefix("timing");
  const std::string trace = File("device.txt");
  // Text traces give times in microseconds, so the four accesses are 20 ms apart.
  std::ofstream(trace) << "0 w 0x37a 0x05\n20000 r 0x37a 0x05\n40000 w 0x378 0x09\n"
                          "60000 r 0x378 0x09\n";
  auto host = StartProgram({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix);
  for (const char* speed : {"1", "2"}) {
    SCOPED_TRACE(speed);
    // Measured around the whole process, start and exit included, so it can only bound the replay
    // from below. Pacing shows as a minimum; a maximum would depend on the machine.
    const auto start = std::chrono::steady_clock::now();
    const Outcome replay = RunProgram(
        {kPortBench, "--prefix", prefix, "--replay", trace, "--speed", speed, "--json", "-"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(replay.status, 0) << replay.output;
    // The last access is made 60 ms (30 ms at twice the speed) after the first, at least.
    EXPECT_GE(took, std::chrono::milliseconds(std::string(speed) == "1" ? 60 : 30));
    EXPECT_THAT(replay.output, HasSubstr("\"lag_us\": {"));
    EXPECT_THAT(replay.output, HasSubstr("\"mismatches\": 0"));
  }
  host->Stop(StopBy::Terminate);
  host->Wait();
}

TEST_F(TraceTest, ReplayStartsAtTheFirstAccessAndWaitsOutTheLeadInOnlyWhenAsked) {
  const std::string prefix = Prefix("leadin");
  const std::string trace = File("late.txt");
  // The first access 1000 s after the recording's start, as a host recording from its own
  // start and served later gives it.
  std::ofstream(trace) << "1000000000 w 0x37a 0x05\n1000020000 r 0x37a 0x05\n";
  auto host = StartProgram({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix);
  // The trace's two accesses are 20 ms apart. A replay that waited out the 1000 s before them
  // would outlast the 60 s that RunProgram gives its output.
  const Outcome replay = RunProgram({kPortBench, "--prefix", prefix, "--replay", trace});
  ASSERT_EQ(replay.status, 0) << replay.output;
  EXPECT_THAT(replay.output, HasSubstr("all 1 reads answered as recorded"));
  EXPECT_THAT(replay.output, Not(HasSubstr("waiting")));

  // Not through RunProgram, which would read to the end of a run lasting over 1000 s. The output
  // is read only as far as the notice.
  ChildProcess kept({kPortBench, "--prefix", prefix, "--replay", trace, "--keep-lead-in"},
                    /*withStandardError=*/true);
  kept.CloseInput();
  const std::optional<std::string> told =
      kept.ReadThrough("(--keep-lead-in)", std::chrono::seconds(60));
  ASSERT_TRUE(told);
  // The wait told may be a little under 1000 s, as some time can pass before the notice is made;
  // the pattern allows down to 990.
  EXPECT_TRUE(std::regex_search(
      *told, std::regex("port-bench: waiting (99[0-9]|1000)\\.[0-9]{3} s for access 1, at "
                        "1000000000\\.000 us in the trace: the recording's time before its "
                        "first access \\(--keep-lead-in\\)")))
      << *told;
  // Still in its long wait, so it is killed, and its status is not looked at.
  kept.Stop(StopBy::Kill);
  kept.Wait();
  host->Stop(StopBy::Terminate);
  host->Wait();
}

TEST_F(TraceTest, TapBetweenBenchAndHostLosesDoublesAndReordersNothing) {
  const std::string program = Prefix("tap-program");
  const std::string hostLink = Prefix("tap-host");
  const std::string hostTrace = File("host.pcapng");
  const std::string tapTrace = File("tap.pcapng");
  // From the far end inwards: the host, then the tap that hands on to it, then port-bench on the
  // tap's own link.
  auto host = StartProgram({kPortHost, "--prefix", hostLink, "--stats", "--record", hostTrace},
                           "port-host: serving " + hostLink);
  auto tap = StartProgram(
      {kPortTap, "--prefix", program, "--to", hostLink, "--stats", "--record", tapTrace},
      "port-tap: serving " + program + ", handing on to " + hostLink);
  const Outcome bench = RunBench(program);
  EXPECT_EQ(bench.status, 0) << bench.output;
  EXPECT_THAT(bench.output, HasSubstr("Testing all ...\r\n"));
  // The tap is stopped before the host it hands on to, and both before their files are read, so
  // that each trace is complete.
  EXPECT_EQ(StopRecording(*tap, tapTrace, kRunAccesses), 0);
  EXPECT_EQ(StopRecording(*host, hostTrace, kRunAccesses), 0);
  // The figures are looked for only where the programs can be asked to stop. The 3000 accesses are
  // 1000 control writes, 1000 data writes and 1000 data reads: 500 of each from its own phase and
  // 500 from the last one.
  if (ChildProcess::CanBeAskedToStop()) {
    const std::string counts = "served 3000 accesses\n";
    const std::string registers =
        "  0x378 data: 1000 writes, 1000 reads\n"
        "  0x379 status: 0 writes, 0 reads\n"
        "  0x37A control: 1000 writes, 0 reads\n";
    const std::string tapStats = tap->ReadAll();
    const std::string hostStats = host->ReadAll();
    for (const std::string& line : {counts, registers}) {
      std::string tapLines;
      std::string hostLines;
      // Puts the program's name before each line of the expected block, as both programs do in
      // their output. The block has to end in a newline: `next` is used unchecked as the place of
      // the one ending the current line.
      for (std::size_t at = 0, next; at < line.size(); at = next + 1) {
        next = line.find('\n', at);
        tapLines += "port-tap: " + line.substr(at, next - at + 1);
        hostLines += "port-host: " + line.substr(at, next - at + 1);
      }
      EXPECT_THAT(tapStats, HasSubstr(tapLines));
      EXPECT_THAT(hostStats, HasSubstr(hostLines));
    }
  }
  const std::vector<TraceAccess> atTheTap = ReadTrace(tapTrace);
  const std::vector<TraceAccess> atTheHost = ReadTrace(hostTrace);
  ASSERT_EQ(atTheTap.size(), kRunAccesses);
  // Equal text means the same accesses, values and order on both sides; one lost, doubled or moved
  // would shift or change a line.
  EXPECT_EQ(Contents(atTheTap), Contents(atTheHost));
}

#if !defined(_WIN32)
// /dev/full can be opened, but each write to it fails for lack of space, so the host fails at
// writing its record and not at start.
TEST_F(TraceTest, FullDiskIsToldInOneLineAndTheHostServesOn) {
  const std::string prefix = Prefix("full");
  auto host = StartProgram({kPortHost, "--prefix", prefix, "--record", "/dev/full"},
                           "port-host: serving " + prefix);
  const Outcome bench = RunBench(prefix);
  EXPECT_EQ(bench.status, 0) << bench.output;
  EXPECT_EQ(host->ReadLine(),
            "port-host: /dev/full: cannot be written: No space left on device; serving goes on, "
            "unrecorded");
  host->Stop(StopBy::Interrupt);
  // Serving went on, as port-bench's status 0 shows, yet the host ends with 1 because its
  // recording is not whole. The empty rest of its output shows that the failure was told once, not
  // per access.
  EXPECT_EQ(host->Wait(), 1);
  EXPECT_EQ(host->ReadAll(), "");
}
#endif

// A trace that cannot be replayed is a usage error: one line naming the file and what is
// wrong, status 2, nothing made (no link objects, which the fixture checks, and no JSON).
TEST_F(TraceTest, DamagedTraceFilesEachEndInTheirOneLine) {
  const std::string prefix = Prefix("damaged");
  const std::string good = File("good.pcapng");
  // A valid trace of two accesses, from which the case "cut inside its header" takes the first 10
  // bytes.
  WriteTraceFile(good, "test", ParseTextTrace("0 w 0x37a 1\n5 r 0x37a 1\n", "t"));
  const std::string bytes = FileBytes(good);
  const struct {
    const char* name;
    std::string contents;
    const char* message;
    bool convertible;  // a trace port-trace takes, which only a replay refuses
  } cases[] = {
      {"empty", "", "is empty, which no trace is", false},
      {"no accesses", "# nothing yet\n", "holds no accesses", true},
      {"cut inside its header", bytes.substr(0, 10), "holds no accesses", true},
      {"text garbage", "0 w 0x37a 1\nhello\n", ":2: takes a time, r or w, an address and a value",
       false},
      {"another register", "0 w 0x37f 1\n", "access 1 is of port 0x37f, which the program's side",
       true},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.name);
    const std::string trace = File("damaged");
    std::ofstream(trace, std::ios::binary) << damaged.contents;
    const std::string json = File("json");
    for (const bool replay : {true, false}) {
      // port-trace would convert these with success, so only the replay is expected to refuse
      // them.
      if (!replay && damaged.convertible) continue;
      // Into a file, which a trace found damaged part way leaves not there.
      const Outcome run =
          replay ? RunProgram({kPortBench, "--prefix", prefix, "--replay", trace, "--json", json})
                 : RunProgram({kPortTrace, "text", trace, "-o", json});
      // `json` serves as the output of either program, so the one check after the loop covers
      // both.
      EXPECT_EQ(run.status, 2);
      const std::string name = replay ? "port-bench" : "port-trace";
      std::string head = name;
      head += ": ";
      EXPECT_THAT(run.output, StartsWith(head + trace)) << run.output;
      EXPECT_THAT(run.output, HasSubstr(damaged.message));
      // The first newline is also the last character, so the output is exactly one line.
      EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
    EXPECT_FALSE(std::ifstream(json).good());
  }
}

TEST_F(TraceTest, WrongCombinationsAreUsageErrorsNamingTheOption) {
  const std::string trace = File("one.txt");
  std::ofstream(trace) << "0 r 0x379 0x7f\n";
  const std::string json = File("json");
  const struct {
    std::vector<std::string> arguments;
    const char* named;
  } cases[] = {
      {{"--speed", "2"}, "--speed"},
      {{"--top-speed"}, "--top-speed"},
      {{"--loop", "2"}, "--loop"},
      {{"--no-compare"}, "--no-compare"},
      {{"--replay", trace, "--speed", "2", "--top-speed"}, "--speed"},
      {{"--replay", trace, "--speed", "0"}, "--speed"},
      {{"--replay", trace, "--speed", "nan"}, "--speed"},
      {{"--replay", trace, "--loop", "0"}, "--loop"},
      {{"--keep-lead-in"}, "--keep-lead-in"},
      {{"--replay", trace, "--top-speed", "--keep-lead-in"}, "--keep-lead-in"},
      {{"--replay", trace, "--check"}, "--check"},
      {{"--replay", trace, "--accesses", "5"}, "--accesses"},
      {{"--replay", trace, "--phase", "all"}, "--phase"},
      {{"--stop-above-us", "5"}, "--stop-above-us"},
      {{"--record", json, "--stop-above-us", "nan"}, "--stop-above-us"},
      {{"--record", json, "--check"}, "--record"},
      {{"--record", json, "--replay", trace}, "--record"},
  };
  // Every row also gets --json, so that a file left behind would show an option refused too late.
  // Rows with --record use the same path for it, yet the one with a bound of "nan" must be told of
  // --stop-above-us and not of the shared file.
  for (const auto& usage : cases) {
    std::vector<std::string> argv = {kPortBench, "--prefix", Prefix("usage")};
    argv.insert(argv.end(), usage.arguments.begin(), usage.arguments.end());
    argv.insert(argv.end(), {"--json", json});
    const Outcome run = RunProgram(argv);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.output, StartsWith("port-bench: "));
    EXPECT_THAT(run.output, HasSubstr(usage.named));
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1);
    EXPECT_FALSE(std::ifstream(json).good());
  }
}

TEST_F(TraceTest, BenchRecordsWhatItAskedAndGotAsTheHostSawIt) {
  const std::string prefix = Prefix("bench-record");
  const std::string hostTrace = File("host.pcapng");
  const std::string benchTrace = File("bench.pcapng");
  auto host = StartProgram({kPortHost, "--prefix", prefix, "--record", hostTrace},
                           "port-host: serving " + prefix);
  const Outcome bench =
      RunProgram({kPortBench, "--prefix", prefix, "--accesses", std::to_string(kIterations),
                  "--no-wait", "--no-progress", "--latency", "--record", benchTrace});
  EXPECT_EQ(bench.status, 0) << bench.output;
  // port-bench has ended and finished its own trace, but the host still has its file open: it is
  // stopped before the two are compared.
  EXPECT_EQ(StopRecording(*host, hostTrace, kRunAccesses), 0);
  const std::vector<TraceAccess> asked = ReadTrace(benchTrace);
  ASSERT_EQ(asked.size(), kRunAccesses);
  EXPECT_EQ(Contents(asked), Contents(ReadTrace(hostTrace)));
}

#if !defined(_WIN32)
// One access of a long run answered after 3 s: the run ends there, and the trace holds the
// 100000 accesses up to it, the slow one last. (Not under Wine, where 150000 accesses take
// minutes.)
TEST_F(TraceTest, BenchStopsAtTheFirstSlowAccessKeepingThoseBeforeIt) {
  const std::string prefix = Prefix("stop");
  const std::string trace = File("spike.pcapng");
  // With 30000 iterations the single phases take accesses 1 to 90000, and the last phase goes on
  // in groups of three. 150000 is 90000 + 3 * 20000, the read that closes group 20000.
  constexpr long kSlowAccess = 150000;
  // Answered after 3 s against a bound of 1 s, a wide margin on both sides: ordinary accesses stay
  // below the bound and this one is surely above it.
  ChildProcess host(
      {kFaultyHost, prefix, "--slow-us", "3000000", "--slow-at", std::to_string(kSlowAccess)});
  ASSERT_EQ(host.ReadLine(), "ready");
  const Outcome bench =
      RunProgram({kPortBench, "--prefix", prefix, "--accesses", "30000", "--no-wait",
                  "--no-progress", "--record", trace, "--stop-above-us", "1000000"});
  // Stopping at the bound is what was asked for, so the run still ends with status 0.
  EXPECT_EQ(bench.status, 0) << bench.output;
  EXPECT_TRUE(std::regex_search(bench.output,
                                std::regex("\r\nStopped at access 150000 of the run: answered "
                                           "after [0-9]+\\.[0-9]{3} us, above 1000000 us\r\n"
                                           "Close\r\n$")))
      << bench.output;
  EXPECT_THAT(bench.output, ::testing::Not(HasSubstr("Testing all ...\r\n\r\n")));
  host.CloseInput();
  EXPECT_EQ(host.Wait(), 0);
  const std::vector<TraceAccess> kept = ReadTrace(trace);
  ASSERT_EQ(kept.size(), 100000U);
  // Access 50001, pd-write's 20001st; access 150000, the read of "all"'s 20000th iteration.
  EXPECT_EQ(Contents({kept.front(), kept.back()}),
            "# time_us  r/w  address  value  [took=US] [span=N]\n"
            "0.000 w 0x378 0x21 took=0.000\n"
            "0.000 r 0x378 0x20 took=0.000\n");
  // Times are in nanoseconds: the kept access has to show the full 3 s of its delay.
  EXPECT_GE(kept.back().answeredNs - kept.back().askedNs, 3'000'000'000U);
}
#endif

TEST_F(TraceTest, PortTraceTurnsTextIntoPcapngAndBack) {
  const std::string text = File("hand.txt");
  const std::string pcapng = File("hand.pcapng");
  const std::string back = File("back.txt");
  // The two accesses cover both forms, with and without took=. The way through pcapng and back
  // keeps times to the nanosecond, 1.5 us coming out as 1.500, while the comment line is dropped
  // and a missing took= becomes 0.000.
  std::ofstream(text) << "# written by hand\n0 w 0x37a 0x80\n1.5 r 0x379 0xff took=0.25\n";
  EXPECT_EQ(RunProgram({kPortTrace, "pcapng", text, "-o", pcapng}).status, 0);
  const Outcome converted = RunProgram({kPortTrace, "text", pcapng});
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.output,
            "# time_us  r/w  address  value  [took=US] [span=N]\n"
            "0.000 w 0x37a 0x80 took=0.000\n"
            "1.500 r 0x379 0xff took=0.250\n");
}

#if !defined(_WIN32)
// One file in two roles would have the run destroy its input or mix two outputs: every
// program refuses it, naming both, before it opens anything. The same file is found
// through a link, another spelling, a file not there yet and a standard stream.
TEST_F(TraceTest, OneFileInTwoRolesIsAUsageErrorBeforeAnythingIsOpened) {
  const std::string trace = File("roles.txt");
  const std::string contents = "0 w 0x37a 0x01\n5 r 0x37a 0x01\n";
  std::ofstream(trace) << contents;
  const std::string link = File("roles-link");
  ASSERT_EQ(symlink(trace.c_str(), link.c_str()), 0);
  const std::string absent = File("roles-absent");
  const std::string absentElsewhere = File("roles-sub");
  // The directory has to exist for the path through it and back out by ".." to lead to the same
  // place as `absent`.
  ASSERT_EQ(mkdir(absentElsewhere.c_str(), 0700), 0);
  const std::string sameAbsent = absentElsewhere + "/../" + absent.substr(absent.rfind('/') + 1);
  const std::string otherSpelling =
      trace.substr(0, trace.rfind('/')) + "/./" + trace.substr(trace.rfind('/') + 1);
  const std::string prefix = Prefix("roles");
  // The shell's redirection makes the file a standard stream of the program.
  const auto toStandardOutput = [](std::vector<std::string> argv, const std::string& file) {
    // The words after the script become its $0 ("sh") and $1 (the file); shift leaves the
    // program's own argv in "$@". The file is opened for appending, so a trace used as standard
    // output is not emptied by the shell, and exec makes the program's status the one returned.
    argv.insert(argv.begin(),
                {"/bin/sh", "-c", "file=$1; shift; exec \"$@\" >>\"$file\" 2>&1", "sh", file});
    return argv;
  };
  const struct {
    const char* name;
    std::vector<std::string> argv;
    const char* line;
    bool readsItsOutput;  // what the program says went into the file itself
  } cases[] = {
      {"replay and json",
       {kPortBench, "--prefix", prefix, "--replay", trace, "--json", trace},
       "port-bench: --replay and --json name the same file\n",
       false},
      {"through a link",
       {kPortBench, "--prefix", prefix, "--replay", trace, "--json", link},
       "port-bench: --replay and --json name the same file\n",
       false},
      {"record and json, not there yet",
       {kPortBench, "--prefix", prefix, "--record", absent, "--json", sameAbsent},
       "port-bench: --record and --json name the same file\n",
       false},
      {"json and standard output",
       toStandardOutput({kPortBench, "--prefix", prefix, "--replay", link, "--json", absent},
                        absent),
       "port-bench: --json and standard output name the same file\n", true},
      {"host's record and standard output",
       toStandardOutput({kPortHost, "--prefix", prefix, "--record", absent}, absent),
       "port-host: --record and standard output name the same file\n", true},
      {"tap's record and standard output",
       toStandardOutput(
           {kPortTap, "--prefix", prefix, "--to", Prefix("roles-to"), "--record", link}, trace),
       "port-tap: --record and standard output name the same file\n", true},
      {"trace's in and out",
       {kPortTrace, "text", trace, "-o", trace},
       "port-trace: IN and --output name the same file\n",
       false},
      {"trace's in and out through a link",
       {kPortTrace, "pcapng", link, "-o", otherSpelling},
       "port-trace: IN and --output name the same file\n",
       false},
  };
  for (const auto& roles : cases) {
    SCOPED_TRACE(roles.name);
    const Outcome run = RunProgram(roles.argv);
    EXPECT_EQ(run.status, 2) << run.output;
    if (roles.readsItsOutput) {
      EXPECT_EQ(run.output, "");
      // The redirected file is argument 4, after "/bin/sh", "-c", the script and "sh". The
      // program's line is compared with the end of the file, since a trace has its own contents
      // before it; the min() keeps a file shorter than the line from making the start position
      // wrap around.
      const std::string file = FileBytes(roles.argv[4]);
      EXPECT_EQ(file.substr(file.size() - std::min(file.size(), std::strlen(roles.line))),
                roles.line);
    } else {
      EXPECT_EQ(run.output, roles.line);
    }
    // The shell's redirection creates this file, and later cases need it not there yet.
    std::remove(absent.c_str());
  }
  // The refused runs must leave the input as it was. Only its beginning is compared, as the tap's
  // case appended a line to it.
  EXPECT_EQ(FileBytes(trace).substr(0, contents.size()), contents);
  EXPECT_FALSE(std::ifstream(absent).good());
  rmdir(absentElsewhere.c_str());
}
#endif

// A recording cut short keeps what it holds whole: port-trace converts it and a replay
// makes it, each saying where it ends, and the replay's figures say so too.
TEST_F(TraceTest, CutShortRecordingIsConvertedAndReplayedUpToItsEnd) {
  const std::string prefix = Prefix("cut");
  const std::string whole = File("whole.pcapng");
  const std::vector<TraceAccess> recorded = RecordRun(prefix, whole);
  ASSERT_EQ(recorded.size(), kRunAccesses);
  const std::string cut = File("cut.pcapng");
  const std::string bytes = FileBytes(whole);
  // Seven bytes short, the file ends inside its last packet block. That block starts one block
  // size before the whole file's end, which is the byte both programs have to name, and 2999
  // accesses remain before it.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 7);
  const std::string lastBlock = std::to_string(bytes.size() - kPacketBlockBytes);
  const std::string kept = std::to_string(kRunAccesses - 1);

  const std::string text = File("cut.txt");
  const Outcome converted = RunProgram({kPortTrace, "text", cut, "-o", text});
  EXPECT_EQ(converted.status, 0);
  // A line on standard error ends as the system's text files do ("\r\n" on Windows).
  std::string said = converted.output;
  std::erase(said, '\r');
  EXPECT_EQ(said, "port-trace: " + cut + ": ends early, inside the block at byte " + lastBlock +
                      "; the " + kept + " accesses before it are in " + text + "\n");
  // Everything but the last recorded access, unchanged and in order.
  EXPECT_EQ(Contents(ReadTrace(text)),
            Contents(std::vector<TraceAccess>(recorded.begin(), recorded.end() - 1)));

  auto host = StartProgram({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix);
  const std::string json = File("cut.json");
  const Outcome replay =
      RunProgram({kPortBench, "--prefix", prefix, "--replay", cut, "--top-speed", "--json", json});
  // A cut recording is no failure: what is whole is replayed and compared, and the early end is
  // told on the way, in the summary and in the JSON.
  EXPECT_EQ(replay.status, 0) << replay.output;
  EXPECT_THAT(replay.output,
              HasSubstr("port-bench: " + cut + ": ends early, inside the block at byte " +
                        lastBlock + "; the " + kept + " accesses before it are replayed"));
  EXPECT_THAT(replay.output, HasSubstr("the trace ends early, inside the block at byte " +
                                       lastBlock + ": " + kept + " accesses replayed\r\n"));
  EXPECT_THAT(FileBytes(json),
              HasSubstr("\"ends_early\": \"inside the block at byte " + lastBlock + "\""));
  // The count in the JSON is of the accesses replayed, 2999, not of the 3000 the run made.
  EXPECT_THAT(FileBytes(json), HasSubstr("\"accesses\": " + kept + ","));
  host->Stop(StopBy::Interrupt);
  host->Wait();
}

// Stopped by the user while it records, port-bench first finishes its file: the accesses
// it kept (with a bound) or streamed, whole, each a write of phase 1 in its order.
TEST_F(TraceTest, BenchStoppedWhileRecordingLeavesATraceOfWhatItHad) {
  if (!ChildProcess::CanBeAskedToStop()) GTEST_SKIP() << "no stop a program can take here";
  const struct {
    StopBy how;
    bool bounded;
  } cases[] = {{StopBy::Terminate, true},
               {StopBy::Interrupt, true},
               {StopBy::Terminate, false},
               {StopBy::Interrupt, false}};
  for (const auto& stop : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(stop.how)) + (stop.bounded ? " bounded" : ""));
    const std::string prefix = Prefix("stopped");
    const std::string hostTrace = File("stopped-host.pcapng");
    auto host = StartProgram({kPortHost, "--prefix", prefix, "--record", hostTrace},
                             "port-host: serving " + prefix);
    const std::string trace = File("stopped.pcapng");
    std::vector<std::string> argv = {kPortBench,      "--prefix", prefix,     "--accesses",
                                     "1000000000",    "--phase",  "pc-write", "--no-wait",
                                     "--no-progress", "--record", trace};
    if (stop.bounded) argv.insert(argv.end(), {"--stop-above-us", "3600000000"});
    ChildProcess bench(argv, true);
    // Well into the run: the host has served thousands of its accesses.
    constexpr std::size_t kServed = 5000;
    const std::size_t served = TraceHeaderBlocks("").size() + kServed * kPacketBlockBytes;
    Eventually(
        [&] {
          std::error_code noFileYet;
          return std::filesystem::file_size(hostTrace, noFileYet) >= served;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(10));
    bench.Stop(stop.how);
    EXPECT_EQ(bench.Wait(), ChildProcess::StatusWhenEndedBy(stop.how));
    host->Stop(StopBy::Interrupt);
    host->Wait();
    const std::unique_ptr<TraceReader> reader = OpenTrace(trace);
    const std::vector<TraceAccess> kept = ReadAll(*reader);
    EXPECT_EQ(reader->EndsEarly(), "");
    EXPECT_GE(kept.size(), kServed - 1);
    if (stop.bounded) {
      EXPECT_LE(kept.size(), 100000U);
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_TRUE(kept[i].isWrite && kept[i].portIndex == 2) << i;
      if (i > 0) {
        ASSERT_EQ(kept[i].writeValue, (kept[i - 1].writeValue + 1) % 256) << i;
      }
    }
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A trace is read as a stream: under a memory limit of 64 MiB, well below its size and
// what holding it whole takes, port-trace converts it both ways and port-bench replays
// it; a file without a line end is refused in one line at the longest line taken. (Not
// under the sanitizers, whose shadow memory no such limit leaves room for.)
TEST_F(TraceTest, TracesMuchLargerThanTheMemoryLimitAreReadAsAStream) {
  constexpr std::size_t kTraceBytes = 160U << 20;
  constexpr int kLimitKib = 64 << 10;
  // Blocks a reader skips, and comment lines, with two accesses after them.
  const std::string pcapng = File("large.pcapng");
  {
    std::ofstream file(pcapng, std::ios::binary);
    file << TraceHeaderBlocks("test");
    std::string skipped(kMaxBlockBytes, '\0');
    const auto put = [&](std::size_t at, std::uint32_t value) {
      for (int i = 0; i < 4; ++i)
        skipped[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    put(0, 0x0BAD);  // a custom block
    put(4, kMaxBlockBytes);
    put(kMaxBlockBytes - 4, kMaxBlockBytes);
    for (std::size_t written = 0; written < kTraceBytes; written += skipped.size()) file << skipped;
    for (const TraceAccess& access : ParseTextTrace("0 w 0x37a 0x01\n5 r 0x37a 0x01\n", "two")) {
      PacketBlock block;
      EncodePacketBlock(access, block);
      file.write(reinterpret_cast<const char*>(block.data()), block.size());
    }
  }
  const std::string text = File("large.txt");
  {
    std::ofstream file(text, std::ios::binary);
    const std::string comment = "# " + std::string(4000, '-') + "\n";
    for (std::size_t written = 0; written < kTraceBytes; written += comment.size()) file << comment;
    file << "0 w 0x37a 0x01\n5 r 0x37a 0x01\n";
  }
  const std::string prefix = Prefix("large");
  auto host = StartProgram({kPortHost, "--prefix", prefix}, "port-host: serving " + prefix);
  const auto limited = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/bin/sh", "-c",
                               "ulimit -v " + std::to_string(kLimitKib) + " && exec \"$@\"", "sh"});
    return RunProgram(argv);
  };
  for (const std::string& trace : {pcapng, text}) {
    SCOPED_TRACE(trace);
    const std::string converted = File("converted");
    for (const char* form : {"text", "pcapng"}) {
      const Outcome run = limited({kPortTrace, form, trace, "-o", converted});
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(Contents(ReadTrace(converted)),
                Contents(ParseTextTrace("0 w 0x37a 0x01\n5 r 0x37a 0x01\n", "two")));
    }
    const Outcome replay = limited({kPortBench, "--prefix", prefix, "--replay", trace});
    EXPECT_EQ(replay.status, 0) << replay.output;
    EXPECT_THAT(replay.output, HasSubstr("all 1 reads answered as recorded"));
  }
  const Outcome zero = limited({kPortBench, "--prefix", prefix, "--replay", "/dev/zero"});
  EXPECT_EQ(zero.status, 2);
  EXPECT_EQ(zero.output,
            "port-bench: /dev/zero:1: is longer than 4096 bytes, which no access is\n");
  host->Stop(StopBy::Interrupt);
  host->Wait();
}
#endif

}  // namespace

}  // namespace portlink
