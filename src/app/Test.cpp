#include "Test.h"

#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

#include "BenchRecording.h"
#include "CheckRun.h"
#include "Console.h"
#include "CpuList.h"
#include "LatencyText.h"
#include "Machine.h"
#include "Median.h"
#include "ModeRun.h"
#include "PhaseRun.h"
#include "Port_SMDef.h"
#include "RateLine.h"
#include "ReplayRun.h"
#include "ResultsJson.h"
#include "ResultsWriter.h"
#include "RunSetting.h"
#include "TraceReader.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

// The recording --record asks for; false, once said, when its file cannot be made.
bool StartRecording(const BenchOptions& options, std::unique_ptr<AccessRecording>& recording) {
  if (!options.recordPath) return true;
  try {
    recording = std::make_unique<AccessRecording>(*options.recordPath, options.stopAboveUs);
    return true;
  } catch (const TraceError& error) {
    std::fprintf(stderr, "port-bench: %s\n", error.what());
    return false;
  }
}

void WriteLatency(const PhaseResult& result, const BenchOptions& options, double clockReadNs) {
  for (const std::string& line :
       LatencyText(*result.latency, clockReadNs, options.histogram ? TerminalWidth() : 0)) {
    WriteLine(line);
  }
}

void WriteStop(const AccessRecording& recording, const BenchOptions& options) {
  char line[160];
  std::snprintf(line, sizeof line,
                "Stopped at access %llu of the run: answered after %.3f us, above %.15g us",
                static_cast<unsigned long long>(recording.Count()),
                static_cast<double>(recording.StoppedAtNs()) / 1000.0, *options.stopAboveUs);
  WriteLine(line);
}

// Each phase that ran mostly with both sides on one CPU is said to be so, on standard
// error once the results are out: its rate is that of a shared CPU, not the link's
// between two. As the wait notice: the classic run says it only to a user at a terminal;
// and a run whose results could not be written says nothing more than that.
void NoticeSharedCpus(const BenchResults& results, const BenchOptions& options) {
  if (!options.withArguments && isatty(fileno(stderr)) == 0) return;
  if (!FlushOutput()) return;
  for (std::size_t run = 0; run < results.runs.size(); ++run) {
    const std::string ofRun = options.repeat > 1 ? " (run " + std::to_string(run + 1) + " of " +
                                                       std::to_string(options.repeat) + ")"
                                                 : "";
    for (const PhaseResult& result : results.runs[run]) {
      const double share = SharedCpuShare(result.placement);
      if (share <= kSharedCpuNoticeShare) continue;
      std::fprintf(stderr,
                   "port-bench: %s%s: the program and the host shared CPU %u in %.0f%% of the "
                   "sampled turns; this phase's rate is the shared-CPU rate\n",
                   PhaseName(result.id), ofRun.c_str(), result.placement.sharedCpu, share * 100);
    }
  }
}

// One run's phases, each with its lines; false when the recording stopped the run, whose
// phases that did not run then have no figures.
bool RunOnce(int run, const BenchOptions& options, AccessClock* clock, AccessRecording* recording,
             BenchResults& results) {
  if (options.repeat > 1) {
    WriteLine("Run " + std::to_string(run) + " of " + std::to_string(options.repeat));
  }
  std::vector<PhaseResult>& phases = results.runs.emplace_back();
  for (const PhaseId id : options.phases) {
    const PhasePlan& plan = PlanOf(id);
    WriteLine(plan.label);
    WarmUp(plan, options.warmup);
    const bool firstAccessOfTheRun = run == 1 && phases.empty() && options.warmup == 0;
    const PhaseResult& result = phases.emplace_back(RunPhase(
        plan, options.iterations, clock, firstAccessOfTheRun, options.progress, recording));
    WriteLine(FormatRateLine(result.rate));
    if (result.latency) WriteLatency(result, options, results.clockReadNs);
    if (result.stopped) {
      WriteStop(*recording, options);
      return false;
    }
  }
  return true;
}

// Per phase, the median rate over the runs that ran it.
std::vector<double> MedianRates(const BenchResults& results, std::size_t phaseCount) {
  std::vector<double> medians;
  for (std::size_t phase = 0; phase < phaseCount; ++phase) {
    std::vector<double> rates;
    for (const auto& run : results.runs) {
      if (phase < run.size()) rates.push_back(run[phase].rate);
    }
    medians.push_back(Median(std::move(rates)));
  }
  return medians;
}

void WriteMedians(const BenchOptions& options, const std::vector<double>& medianRates) {
  WriteLine("Median of " + std::to_string(options.repeat) + " runs");
  for (std::size_t phase = 0; phase < options.phases.size(); ++phase) {
    WriteLine(PlanOf(options.phases[phase]).label);
    WriteLine(FormatRateLine(medianRates[phase]));
  }
}

// The recording's file finished; false, once said, when it could not be.
bool FinishRecording(AccessRecording* recording) {
  const std::string error = recording ? recording->Finish() : std::string();
  if (!error.empty()) std::fprintf(stderr, "port-bench: %s\n", error.c_str());
  return error.empty();
}

int RunPhases(const BenchOptions& options) {
  ModeRun run(options, ModeRun::FinalRead::UnlessNoWait);
  std::unique_ptr<AccessRecording> recording;
  if (!StartRecording(options, recording)) return 1;
  BenchResults results;
  std::optional<AccessClock> clock;
  if (options.latency) results.clockReadNs = clock.emplace().ReadCostNs();

  if (!run.OpenProcessLink()) return run.EndUnopened();
  WriteLine("Init");
  for (int each = 1; each <= options.repeat; ++each) {
    if (!RunOnce(each, options, clock ? &*clock : nullptr, recording.get(), results)) break;
  }
  results.medianRates = MedianRates(results, options.phases.size());
  if (options.repeat > 1) WriteMedians(options, results.medianRates);
  ClosePort();
  WriteLine("Close");
  const bool recorded = FinishRecording(recording.get());
  return run.Finish(
      [&] { return BenchResultsJson(options, results, DescribeRunSetting(options.prefix)); },
      recorded ? 0 : 1, [&] { NoticeSharedCpus(results, options); });
}

}  // namespace

int RunBenchmarkCommand(int argc, char** argv) {
  const ParsedCommandLine command = ParseBenchOptions(argc, argv);
  return command.options ? RunBenchmark(*command.options) : command.exitStatus;
}

int RunBenchmark(const BenchOptions& options) {
  // Stopped by the user (Ctrl+C, SIGTERM, the terminal closing), the program ends the
  // system's way, which lets go of the link's objects.
  SetConsoleCtrlHandler(nullptr, FALSE);
  if (std::string error; !options.cpus.empty() && !RunOnCpus(options.cpus, error)) {
    std::fprintf(stderr, "port-bench: --cpu: %s\n", error.c_str());
    return 1;
  }
  try {
    if (options.check) return RunHostCheck(options);
    if (options.replayPath) return RunReplay(options);
    return RunPhases(options);
  } catch (const OutputUnwritable& unwritable) {
    SayStandardOutputUnwritable(unwritable.error);
    return 1;
  }
}

}  // namespace portlink
