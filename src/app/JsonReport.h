// Every figure of a run as JSON; its fields are described in docs/results-json.md.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "BenchOptions.h"
#include "HostCheck.h"
#include "PhaseRun.h"
#include "ReplayRun.h"

namespace portlink {

struct BenchResults {
  std::vector<std::vector<PhaseResult>> runs;  // per run, per phase in the options' order
  std::vector<double> medianRates;             // per phase, over the runs
  double clockReadNs = 0;                      // with --latency
};

nlohmann::json JsonReport(const BenchOptions& options, const BenchResults& results);

// A check's results: the same head as a run's, and `checks` in place of the runs.
nlohmann::json CheckJsonReport(const BenchOptions& options,
                               const std::vector<CheckResult>& results);

// A replay's results: the same head, and `replay` in place of the runs.
nlohmann::json ReplayJsonReport(const BenchOptions& options, const ReplayResult& result);

}  // namespace portlink
