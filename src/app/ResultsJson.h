// Every figure of a run as JSON; its fields are described in docs/results-json.md. Each
// result tells its own fields (its to_json); these put them under the head every kind of
// run's results start with.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "BenchOptions.h"
#include "PhaseRun.h"
#include "RunSetting.h"

namespace portlink {

struct CheckResult;
struct ReplayResult;

struct BenchResults {
  std::vector<std::vector<PhaseResult>> runs;  // per run, per phase in the options' order
  std::vector<double> medianRates;             // per phase, over the runs
  double clockReadNs = 0;                      // with --latency
};

nlohmann::json BenchResultsJson(const BenchOptions& options, const BenchResults& results,
                                const RunSetting& setting);

// A check's results: the same head as a run's, and `checks` in place of the runs.
nlohmann::json CheckResultsJson(const BenchOptions& options,
                                const std::vector<CheckResult>& results, const RunSetting& setting);

// A replay's results: the same head, and `replay` in place of the runs.
nlohmann::json ReplayResultsJson(const BenchOptions& options, const ReplayResult& result,
                                 const RunSetting& setting);

}  // namespace portlink
