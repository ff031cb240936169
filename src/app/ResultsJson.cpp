/*
 * Builds the JSON document for each of the three kinds of run: the phases, a check and a replay.
 * Each builder first gathers the options that matter to its kind, passes them to ResultsHead for
 * the common head, then adds its own part under `runs` and `median`, `checks` or `replay`. The
 * conversion of a single result or of the setting is left to that type's to_json. Nothing is
 * written out here; the caller gets the finished value.
 */
#include "ResultsJson.h"

#include "CpuList.h"
#include "HostCheck.h"
#include "ReplayRun.h"

namespace portlink {

namespace {

// Used for the phase runs alone; a check and a replay list their own options. An empty CPU list is
// given as null.
nlohmann::json OptionsJson(const BenchOptions& options) {
  nlohmann::json phases = nlohmann::json::array();
  for (const PhaseId phase : options.phases) phases.push_back(PhaseName(phase));
  return {{"prefix", options.prefix},
          {"iterations", options.iterations},
          // The older name of "iterations", kept for the readers that use it.
          {"accesses", options.iterations},
          {"phases", phases},
          {"warmup", options.warmup},
          {"repeat", options.repeat},
          {"latency", options.latency},
          {"timeout_ms", options.timeoutMs},
          {"cpu", options.cpus.empty() ? nlohmann::json(nullptr)
                                       : nlohmann::json(CpuListText(options.cpus))}};
}

// What every kind of results starts with: who wrote them, when, where, against which host.
nlohmann::json ResultsHead(nlohmann::json options, const RunSetting& setting) {
  // The setting's to_json makes the object with date, machine and host; the keys below are added
  // to it, so this has to come first.
  nlohmann::json head = setting;
  head["program"] = "port-bench";
  head["version"] = kProgramVersion;
  head["options"] = std::move(options);
  return head;
}

}  // namespace

nlohmann::json CheckResultsJson(const BenchOptions& options,
                                const std::vector<CheckResult>& results,
                                const RunSetting& setting) {
  nlohmann::json checkOptions = {{"prefix", options.prefix},
                                 {"check", true},
                                 {"timeout_ms", options.timeoutMs},
                                 {"model", options.modelRegisters ? "registers" : "none"}};
  // Null means that no latency limit was asked for, which a reader can tell from a limit of 0.
  checkOptions["max_latency_us"] =
      options.maxLatencyUs ? nlohmann::json(*options.maxLatencyUs) : nlohmann::json(nullptr);
  nlohmann::json json = ResultsHead(std::move(checkOptions), setting);
  json["checks"] = results;
  return json;
}

nlohmann::json ReplayResultsJson(const BenchOptions& options, const ReplayResult& result,
                                 const RunSetting& setting) {
  // `replayPath` is dereferenced untested, so the caller must have set it. At top speed `speed` is
  // null, since no multiple of the recorded pace applies.
  nlohmann::json replayOptions = {
      {"prefix", options.prefix},
      {"replay", *options.replayPath},
      {"speed", options.topSpeed ? nlohmann::json(nullptr) : nlohmann::json(options.speed)},
      {"top_speed", options.topSpeed},
      {"keep_lead_in", options.keepLeadIn},
      {"loops", options.loops},
      {"compare", options.compare},
      {"latency", options.latency},
      {"timeout_ms", options.timeoutMs}};
  nlohmann::json json = ResultsHead(std::move(replayOptions), setting);
  json["replay"] = result;
  return json;
}

nlohmann::json BenchResultsJson(const BenchOptions& options, const BenchResults& results,
                                const RunSetting& setting) {
  nlohmann::json json = ResultsHead(OptionsJson(options), setting);
  // Kept in nanoseconds and written in microseconds: 25 ns gives 0.025.
  if (options.latency) json["clock_read_us"] = results.clockReadNs / 1000.0;
  nlohmann::json runs = nlohmann::json::array();
  for (std::size_t run = 0; run < results.runs.size(); ++run) {
    nlohmann::json phases = nlohmann::json::array();
    for (const PhaseResult& result : results.runs[run]) {
      // The result's own to_json fills the object; the iteration count comes from the options.
      nlohmann::json phase = result;
      phase["iterations"] = options.iterations;
      phases.push_back(std::move(phase));
    }
    // Runs are numbered from 1 here, as in the lines printed during the run.
    runs.push_back({{"run", run + 1}, {"phases", phases}});
  }
  json["runs"] = runs;
  nlohmann::json median = nlohmann::json::array();
  // Goes by the options' phases, not by those that ran, so `medianRates` must hold an entry for
  // each of them, even when a recording stopped the run early.
  for (std::size_t phase = 0; phase < options.phases.size(); ++phase) {
    median.push_back(
        {{"phase", PhaseName(options.phases[phase])}, {"rate", results.medianRates[phase]}});
  }
  json["median"] = median;
  return json;
}

}  // namespace portlink
