#include "Test.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include <unistd.h>

#include "BenchRecording.h"
#include "CheckRun.h"
#include "Console.h"
#include "Exception.h"
#include "JsonReport.h"
#include "LatencySummary.h"
#include "LinkFaults.h"
#include "Machine.h"
#include "PhaseRun.h"
#include "Port_SMDef.h"
#include "RateLine.h"
#include "ReplayRun.h"
#include "TextHistogram.h"
#include "TraceReader.h"
#include "WaitNotice.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void WriteLatency(const PhaseResult& result, const BenchOptions& options, double clockReadNs) {
  char clock[48];
  std::snprintf(clock, sizeof clock, "  (clock read %.3f us)", clockReadNs / 1000.0);
  WriteLine(FormatSummary(*result.latency) + clock);
  if (!options.histogram) return;
  for (const std::string& row : HistogramRows(*result.latency, TerminalWidth())) WriteLine(row);
}

// Opened before anything else is done, so that a file that cannot be written ends the
// program before the run rather than after it.
std::unique_ptr<std::ofstream> OpenJsonFile(const BenchOptions& options) {
  if (!options.jsonPath || *options.jsonPath == "-") return nullptr;
  auto file = std::make_unique<std::ofstream>(*options.jsonPath, std::ios::binary);
  if (!*file) throw Exception("Cannot write the results to " + *options.jsonPath);
  return file;
}

// Observes the link's waits while it lives: an error that ends the run leaves the link no
// observer that is gone.
class ScopedWaitObserver {
 public:
  explicit ScopedWaitObserver(WaitObserver* observer) { ObservePortWaits(observer); }
  ScopedWaitObserver(const ScopedWaitObserver&) = delete;
  ScopedWaitObserver& operator=(const ScopedWaitObserver&) = delete;
  ~ScopedWaitObserver() { ObservePortWaits(nullptr); }
};

int RunPhases(const BenchOptions& options);

}  // namespace

int RunBenchmarkCommand(int argc, char** argv) {
  const ParsedCommandLine command = ParseBenchOptions(argc, argv);
  return command.options ? RunBenchmark(*command.options) : command.exitStatus;
}

int RunBenchmark(const BenchOptions& options) {
  // Stopped by the user (Ctrl+C, SIGTERM, the terminal closing), the program ends the
  // system's way, which lets go of the link's objects.
  SetConsoleCtrlHandler(nullptr, FALSE);
  try {
    if (options.check) return RunHostCheck(options);
    if (options.replayPath) return RunReplay(options);
    return RunPhases(options);
  } catch (const OutputUnwritable& unwritable) {
    std::fprintf(stderr, "port-bench: cannot write to standard output: %s\n",
                 std::strerror(unwritable.error));
    return 1;
  }
}

namespace {

int RunPhases(const BenchOptions& options) {
  const bool jsonToStandardOutput = options.jsonPath == "-";
  const std::unique_ptr<std::ofstream> jsonFile = OpenJsonFile(options);
  std::unique_ptr<AccessRecording> recording;
  if (options.recordPath) {
    try {
      recording = std::make_unique<AccessRecording>(*options.recordPath, options.stopAboveUs);
    } catch (const TraceError& error) {
      std::fprintf(stderr, "port-bench: %s\n", error.what());
      return 1;
    }
  }
  // A run asked for by options ends with its status and a word when its output cannot
  // be written; logs get each line as it is written.
  StartConsoleOutput(jsonToStandardOutput, !options.progress, options.scripted);
  BenchResults results;
  std::optional<AccessClock> clock;
  if (options.latency) {
    clock.emplace();
    results.clockReadNs = clock->ReadCostNs();
  }

  // With the results on standard output, the messages go to standard error.
  std::FILE* messages = jsonToStandardOutput ? stderr : stdout;
  // With options, what keeps the link from being opened is said in words; the classic
  // run's report keeps its form.
  const bool opened =
      options.scripted
          ? ExplainingLinkFaults(
                options.prefix,
                [&] { return InitPortNamed(options.prefix, options.timeoutMs, messages); })
          : InitPortNamed(options.prefix, options.timeoutMs, messages);
  if (!opened) {
    if (options.scripted) {
      if (const std::string why = ExplainLinkFault(options.prefix, PortEventError());
          !why.empty()) {
        std::fprintf(stderr, "port-bench: %s\n", why.c_str());
      }
    }
    if (jsonToStandardOutput) {
      std::fputs("Could not init port...\r\n", stderr);
    } else {
      WriteLine("Could not init port...");
    }
    if (!options.noWait) ReadLine(stdin);
    return options.scripted ? 1 : 0;
  }
  // The classic run's standard output stays as it is; a user at a terminal still learns
  // what it waits for.
  WaitNotice waitNotice(options.prefix, options.scripted);
  const bool noticeWaits = options.scripted || isatty(fileno(stderr)) != 0;
  const ScopedWaitObserver observing(noticeWaits ? &waitNotice : nullptr);
  WriteLine("Init");
  bool stopped = false;
  for (int run = 1; run <= options.repeat && !stopped; ++run) {
    if (options.repeat > 1) {
      WriteLine("Run " + std::to_string(run) + " of " + std::to_string(options.repeat));
    }
    std::vector<PhaseResult>& phases = results.runs.emplace_back();
    for (const PhaseId id : options.phases) {
      const PhasePlan& plan = PlanOf(id);
      WriteLine(plan.label);
      WarmUp(plan, options.warmup);
      const bool firstAccessOfTheRun = run == 1 && phases.empty() && options.warmup == 0;
      const PhaseResult& result =
          phases.emplace_back(RunPhase(plan, options.iterations, clock ? &*clock : nullptr,
                                       firstAccessOfTheRun, options.progress, recording.get()));
      WriteLine(FormatRateLine(result.rate));
      if (result.latency) WriteLatency(result, options, results.clockReadNs);
      if (result.stopped) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Stopped at access %llu of the run: answered after %.3f us, above %.15g us",
                      static_cast<unsigned long long>(recording->Count()),
                      static_cast<double>(recording->StoppedAtNs()) / 1000.0, *options.stopAboveUs);
        WriteLine(line);
        stopped = true;
        break;
      }
    }
  }
  if (stopped) {
    // The phases that did not run have no figures: the median is of what ran.
    const std::size_t ran = results.runs.back().size();
    if (ran < options.phases.size()) results.runs.back().resize(ran);
  }
  for (std::size_t phase = 0; phase < options.phases.size(); ++phase) {
    std::vector<double> rates;
    for (const auto& run : results.runs) {
      if (phase < run.size()) rates.push_back(run[phase].rate);
    }
    results.medianRates.push_back(rates.empty() ? 0 : Median(rates));
  }
  if (options.repeat > 1) {
    WriteLine("Median of " + std::to_string(options.repeat) + " runs");
    for (std::size_t phase = 0; phase < options.phases.size(); ++phase) {
      WriteLine(PlanOf(options.phases[phase]).label);
      WriteLine(FormatRateLine(results.medianRates[phase]));
    }
  }
  ClosePort();
  WriteLine("Close");
  const std::string recordingError = recording ? recording->Finish() : std::string();
  if (!recordingError.empty()) std::fprintf(stderr, "port-bench: %s\n", recordingError.c_str());

  if (options.jsonPath) {
    const std::string json = JsonReport(options, results).dump(2) + "\n";
    if (jsonFile) {
      *jsonFile << json;
      if (!jsonFile->flush()) throw Exception("Cannot write the results to " + *options.jsonPath);
    } else {
      std::fwrite(json.data(), 1, json.size(), stdout);
    }
  }
  // A run asked for by options tells its caller when its output did not get out whole.
  if (options.scripted && !FlushOutput()) {
    const int error = errno;
    std::fprintf(stderr, "port-bench: cannot write to standard output: %s\n", std::strerror(error));
    return 1;
  }
  if (!options.noWait) ReadLine(stdin);
  return recordingError.empty() ? 0 : 1;
}

}  // namespace

}  // namespace portlink
