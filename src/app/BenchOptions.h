// port-bench's command line: with no arguments the run is the classic one; options
// choose the link, the phases, their size, and what is measured and written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Phases.h"
#include "PortObjects.h"

namespace portlink {

enum class PhaseId { PcWrite, PdWrite, PdRead, All };

struct BenchOptions {
  std::string prefix = kDefaultPortPrefix;
  std::int64_t iterations = kIterationsPerPhase;
  std::vector<PhaseId> phases{PhaseId::PcWrite, PhaseId::PdWrite, PhaseId::PdRead, PhaseId::All};
  std::int64_t warmup = 0;
  int repeat = 1;
  bool latency = false;
  bool histogram = false;
  std::optional<std::string> jsonPath;  // "-": standard output, and then nothing else there
  bool noWait = false;
  bool progress = true;  // the "i of N" texts, overwritten in place
  DWORD timeoutMs = kAnswerTimeoutMs;
  // Started with any argument, not as the classic run: for scripts, a failed
  // initialisation then ends with status 1, and what goes wrong is said in words.
  bool withArguments = false;
  // --check: the protocol's checks instead of the run, with their own bounds.
  bool check = false;
  std::optional<double> maxLatencyUs;
  bool modelRegisters = false;
  // --replay: a trace's accesses instead of the phases.
  std::optional<std::string> replayPath;
  double speed = 1;       // a multiple of the recorded timing
  bool topSpeed = false;  // the order alone
  int loops = 1;
  bool compare = true;  // every read's answer against the recorded one
  // The recording's time before its first access is waited out too.
  bool keepLeadIn = false;
  // --record: the run's accesses as a trace; with --stop-above-us, the last of them up to
  // the first slower than the bound, which ends the run.
  std::optional<std::string> recordPath;
  std::optional<double> stopAboveUs;
  // --cpu: the CPUs the run is held to (empty: those it was started with).
  std::vector<unsigned> cpus;
};

// What the command line asks for: a run, or an end right away with this status (after
// --help or --version, 0; after a usage error, 2, with one line on standard error).
struct ParsedCommandLine {
  std::optional<BenchOptions> options;
  int exitStatus = 0;
};

ParsedCommandLine ParseBenchOptions(int argc, char** argv);

const char* PhaseName(PhaseId phase);

inline constexpr const char* kProgramVersion = PORT_BENCH_VERSION;

}  // namespace portlink
