/*
 * Builds the JSON reports of a benchmark run, a host check and a replay. Each of the three turns
 * its options into an object and passes it to ReportHead, which takes the link's prefix from it to
 * look up the host, then adds its own results to the head. The date, the machine and the host are
 * asked for while the report is built, so they tell of that moment and not of the start of the
 * run. Some figures that were not measured are written as null and others are left out with their
 * key, so a reader has to allow for both.
 */
#include "JsonReport.h"

#include <ctime>

#include "CpuList.h"
#include "LatencySummary.h"
#include "Machine.h"
#include "PortObjects.h"
#include "RoleClaim.h"

namespace portlink {

namespace {

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  // The format gives 20 characters for a four-digit year, which fits here with its terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

// "prefix" has to stay among these keys, since ReportHead reads it back from the object. With no
// CPUs chosen "cpu" is null, not an empty text.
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

// Where the two sides ran over the phase's sampled turns; null where the host says
// nothing of its CPU (and on Windows).
nlohmann::json PlacementJson(const PlacementCounts& placement) {
  if (placement.sampledTurns == 0) return nullptr;
  // sharedCpu is written only when at least one sampled turn was shared; otherwise null keeps its
  // value from being read as a CPU's number.
  return {{"sampled_turns", placement.sampledTurns},
          {"shared_cpu_turns", placement.sharedTurns},
          {"shared_cpu_share", SharedCpuShare(placement)},
          {"shared_cpu", placement.sharedTurns != 0 ? nlohmann::json(placement.sharedCpu)
                                                    : nlohmann::json(nullptr)},
          {"program_moves", placement.ownMoves},
          {"host_moves", placement.peerMoves},
          {"program_partings", placement.partings}};
}

// `iterations` is the run's option and so the same for every phase, while "accesses" is the
// phase's own count.
nlohmann::json PhaseJson(const PhaseResult& result, std::int64_t iterations) {
  nlohmann::json phase = {{"phase", PhaseName(result.id)},
                          {"label", PlanOf(result.id).label},
                          {"iterations", iterations},
                          {"accesses", result.accesses},
                          {"timed_accesses", result.timedAccesses},
                          {"seconds", result.seconds},
                          {"rate", result.rate}};
  // Without latency figures both "latency_us" and "histogram" are missing from the phase, not
  // null.
  if (result.latency) {
    nlohmann::json figures = nlohmann::json::object();
    for (const auto& [name, micros] : SummaryOf(*result.latency)) figures[name] = micros;
    phase["latency_us"] = figures;
    // An array keeps the buckets in the order the histogram gives them; the keys of a JSON object
    // are sorted by name instead.
    nlohmann::json buckets = nlohmann::json::array();
    for (const auto& bucket : result.latency->Buckets()) {
      // The cast comes before the division so that the fraction is kept: a bound of 1500 ns is
      // written as 1.5.
      buckets.push_back(
          {{"up_to_us", static_cast<double>(bucket.upToNs) / 1000.0}, {"count", bucket.count}});
    }
    phase["histogram"] = buckets;
  }
  nlohmann::json intervals = nlohmann::json::array();
  for (const IntervalFigures& interval : result.intervals) {
    // The rate is worked out here from the interval's own figures: 5000 accesses in 0.5 seconds
    // give 10000. It needs an interval longer than zero.
    nlohmann::json figures = {{"accesses", interval.accesses},
                              {"seconds", interval.seconds},
                              {"rate", static_cast<double>(interval.accesses) / interval.seconds}};
    // The interval's percentiles go in only when the phase has latency figures, so fields that
    // were not measured do not show up as times.
    if (result.latency) {
      figures["p50_us"] = static_cast<double>(interval.p50Ns) / 1000.0;
      figures["p99_us"] = static_cast<double>(interval.p99Ns) / 1000.0;
      figures["max_us"] = static_cast<double>(interval.maxNs) / 1000.0;
    }
    intervals.push_back(std::move(figures));
  }
  phase["intervals"] = intervals;
  phase["placement"] = PlacementJson(result.placement);
  return phase;
}

// Only an unset text becomes null; one that is set but empty stays an empty string.
nlohmann::json OrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The host as the system tells of it, null where it cannot be found.
nlohmann::json HostJson(const std::string& prefix) {
  // The host is found by who holds its claim now, so one that has ended before the report is built
  // gives null.
  const std::optional<HostDescription> host =
      DescribeClaimHolder(PortObjectName(prefix, kHostClaimSuffix));
  if (!host) return nullptr;
  // An unknown executable is an empty string in the description and becomes null here, as a
  // default-made JSON value is null.
  return {{"pid", host->pid},
          {"program", host->program},
          {"executable",
           host->executable.empty() ? nlohmann::json() : nlohmann::json(host->executable)},
          {"command", host->command},
          {"script", OrNull(host->script)},
          {"allowed_cpus", host->allowedCpus},
          {"library_version", OrNull(host->libraryVersion)}};
}

// What every report starts with: who wrote it, when, where, against which host.
nlohmann::json ReportHead(nlohmann::json options) {
  // Takes an object with a text under "prefix". Were the key missing, operator[] would add it as
  // null and the conversion to a string would throw.
  const MachineDescription machine = DescribeMachine();
  // Copied out as a string of its own, because `options` is moved into the report below.
  const std::string prefix = options["prefix"];
  return {{"program", "port-bench"},
          {"version", kProgramVersion},
          {"date", UtcNow()},
          {"machine",
           {{"cpu_model", machine.cpuModel},
            {"cpu_count", machine.cpuCount},
            {"os", machine.os},
            {"kernel", machine.kernel},
            {"hostname", machine.hostname},
            {"clock_source", OrNull(machine.clockSource)},
            {"cpu_governor", OrNull(machine.cpuGovernor)}}},
          {"allowed_cpus", machine.allowedCpus},
          {"host", HostJson(prefix)},
          {"options", std::move(options)}};
}

}  // namespace

nlohmann::json CheckJsonReport(const BenchOptions& options,
                               const std::vector<CheckResult>& results) {
  nlohmann::json checkOptions = {{"prefix", options.prefix},
                                 {"check", true},
                                 {"timeout_ms", options.timeoutMs},
                                 {"model", options.modelRegisters ? "registers" : "none"}};
  // With no latency limit given the key is still there, as null.
  checkOptions["max_latency_us"] =
      options.maxLatencyUs ? nlohmann::json(*options.maxLatencyUs) : nlohmann::json(nullptr);
  nlohmann::json report = ReportHead(std::move(checkOptions));
  nlohmann::json checks = nlohmann::json::array();
  for (const CheckResult& result : results) {
    // A warning counts as passed, in line with the exit status of RunHostCheck. Every other
    // severity gives false, so "severity" has to be read to tell a failure from the rest.
    checks.push_back({{"name", result.name},
                      {"passed", result.severity == CheckSeverity::Pass ||
                                     result.severity == CheckSeverity::Warn},
                      {"severity", SeverityName(result.severity)},
                      {"detail", result.detail}});
  }
  report["checks"] = checks;
  return report;
}

nlohmann::json ReplayJsonReport(const BenchOptions& options, const ReplayResult& result) {
  // replayPath is read without a test, so the caller must have set it. At top speed "speed" is
  // null, so that the option's number is not taken for the speed of the replay.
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
  nlohmann::json report = ReportHead(std::move(replayOptions));
  nlohmann::json replay = {{"accesses", result.accesses},
                           {"reads", result.reads},
                           {"seconds", result.seconds},
                           {"rate", result.rate},
                           {"mismatches", result.mismatches}};
  // Set to null first, so the key is there whether or not lag was measured; "latency_us" below is
  // left out instead.
  replay["lag_us"] = nullptr;
  if (result.lag) {
    // The lag is held in nanoseconds and written in microseconds: 2500 becomes 2.5.
    replay["lag_us"] = {{"p50", static_cast<double>(result.lag->ValueAtPercentileNs(50)) / 1000.0},
                        {"p99", static_cast<double>(result.lag->ValueAtPercentileNs(99)) / 1000.0},
                        {"max", static_cast<double>(result.lag->MaxNs()) / 1000.0}};
  }
  if (result.latency) {
    nlohmann::json figures = nlohmann::json::object();
    for (const auto& [name, micros] : SummaryOf(*result.latency)) figures[name] = micros;
    replay["latency_us"] = figures;
  }
  // Null stands for a replay without a recorded mismatch; otherwise the object gives the figures
  // one by one and the same mismatch as a sentence.
  replay["first_mismatch"] = nullptr;
  if (result.firstMismatch) {
    const ReplayMismatch& first = *result.firstMismatch;
    replay["first_mismatch"] = {{"access", first.access},
                                {"loop", first.loop},
                                {"trace_us", static_cast<double>(first.traceNs) / 1000.0},
                                {"port", first.address},
                                {"recorded", first.expected},
                                {"answered", first.answered},
                                {"text", DescribeMismatch(first, options.loops)}};
  }
  // With no mismatches this stays an empty array, not null.
  nlohmann::json groups = nlohmann::json::array();
  for (const MismatchGroup& group : result.mismatchGroups) {
    nlohmann::json first = nlohmann::json::array();
    for (const ReplayMismatch& mismatch : group.first) {
      // The port is left out of these entries because it is written once, on their group.
      first.push_back({{"access", mismatch.access},
                       {"loop", mismatch.loop},
                       {"trace_us", static_cast<double>(mismatch.traceNs) / 1000.0},
                       {"recorded", mismatch.expected},
                       {"answered", mismatch.answered}});
    }
    // "count" is the group's own figure and not the length of "first", so the two need not agree.
    groups.push_back({{"port", group.address},
                      {"register", RegisterName(group.address)},
                      {"differing_bits", group.differingBits},
                      {"count", group.count},
                      {"first", first},
                      {"text", DescribeMismatchGroup(group, options.loops)}});
  }
  replay["mismatches_by_kind"] = groups;
  replay["ends_early"] = nullptr;
  if (result.endsEarly) replay["ends_early"] = *result.endsEarly;
  report["replay"] = replay;
  return report;
}

nlohmann::json JsonReport(const BenchOptions& options, const BenchResults& results) {
  nlohmann::json report = ReportHead(OptionsJson(options));
  // Written only with the latency option, in microseconds: 25 ns becomes 0.025.
  if (options.latency) report["clock_read_us"] = results.clockReadNs / 1000.0;
  nlohmann::json runs = nlohmann::json::array();
  for (std::size_t run = 0; run < results.runs.size(); ++run) {
    nlohmann::json phases = nlohmann::json::array();
    for (const PhaseResult& result : results.runs[run]) {
      phases.push_back(PhaseJson(result, options.iterations));
    }
    // Runs are numbered from 1 for the reader, while the index starts at 0.
    runs.push_back({{"run", run + 1}, {"phases", phases}});
  }
  report["runs"] = runs;
  nlohmann::json median = nlohmann::json::array();
  for (std::size_t phase = 0; phase < options.phases.size(); ++phase) {
    // Phase and rate are paired by position, so medianRates needs an entry for each of the
    // options' phases, in the same order; the index is not checked.
    median.push_back(
        {{"phase", PhaseName(options.phases[phase])}, {"rate", results.medianRates[phase]}});
  }
  report["median"] = median;
  return report;
}

}  // namespace portlink
