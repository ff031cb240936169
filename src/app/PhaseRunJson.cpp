// A phase's figures as the results' JSON has them.
#include "PhaseRun.h"

#include <nlohmann/json.hpp>

#include "LatencySummary.h"

namespace portlink {

namespace {

// Where the two sides ran over the phase's sampled turns; null where the host says
// nothing of its CPU (and on Windows).
nlohmann::json PlacementJson(const PlacementCounts& placement) {
  // With no samples SharedCpuShare gives 0, which would read as a CPU never shared; null keeps
  // "not known" apart from it.
  if (placement.sampledTurns == 0) return nullptr;
  return {{"sampled_turns", placement.sampledTurns},
          {"shared_cpu_turns", placement.sharedTurns},
          {"shared_cpu_share", SharedCpuShare(placement)},
          {"shared_cpu", placement.sharedTurns != 0 ? nlohmann::json(placement.sharedCpu)
                                                    : nlohmann::json(nullptr)},
          {"program_moves", placement.ownMoves},
          {"host_moves", placement.peerMoves},
          {"program_partings", placement.partings}};
}

}  // namespace

// The assignment replaces whatever `json` held, so a caller adds keys of its own, such as
// "iterations", after the conversion.
void to_json(nlohmann::json& json, const PhaseResult& result) {
  json = {{"phase", PhaseName(result.id)}, {"label", PlanOf(result.id).label},
          {"accesses", result.accesses},   {"timed_accesses", result.timedAccesses},
          {"seconds", result.seconds},     {"rate", result.rate}};
  if (result.latency) {
    nlohmann::json figures = nlohmann::json::object();
    for (const auto& [name, micros] : SummaryOf(*result.latency)) figures[name] = micros;
    json["latency_us"] = figures;
    // Made an array explicitly: a default value would be written as null, not [], if there were no
    // buckets.
    nlohmann::json buckets = nlohmann::json::array();
    for (const auto& bucket : result.latency->Buckets()) {
      buckets.push_back(
          {{"up_to_us", static_cast<double>(bucket.upToNs) / 1000.0}, {"count", bucket.count}});
    }
    json["histogram"] = buckets;
  }
  nlohmann::json intervals = nlohmann::json::array();
  // Intervals end where the iteration number is a multiple of 2048, so a phase timed from
  // iteration 1 has 2047 iterations in its first: 6141 accesses at three each. In a phase that
  // runs to its end they add up to "timed_accesses", not "accesses".
  for (const IntervalFigures& interval : result.intervals) {
    nlohmann::json figures = {{"accesses", interval.accesses},
                              {"seconds", interval.seconds},
                              {"rate", static_cast<double>(interval.accesses) / interval.seconds}};
    // Without a clock RunPhase leaves these three at 0; the keys are left out so that no zero
    // passes for a measured time.
    if (result.latency) {
      figures["p50_us"] = static_cast<double>(interval.p50Ns) / 1000.0;
      figures["p99_us"] = static_cast<double>(interval.p99Ns) / 1000.0;
      figures["max_us"] = static_cast<double>(interval.maxNs) / 1000.0;
    }
    intervals.push_back(std::move(figures));
  }
  json["intervals"] = intervals;
  json["placement"] = PlacementJson(result.placement);
}

}  // namespace portlink
