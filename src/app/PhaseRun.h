// One benchmark phase: its accesses, run untimed for warm-up or timed with progress texts.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <vector>

#include "AccessClock.h"
#include "BenchOptions.h"
#include "LatencyHistogram.h"
#include "PortAccess.h"
#include "WaitPolicy.h"

namespace portlink {

// The accesses the phases are made of.
inline constexpr RegisterAccess kWriteControl{kControlRegister, true};
inline constexpr RegisterAccess kWriteData{kDataRegister, true};
inline constexpr RegisterAccess kReadData{kDataRegister, false};

struct PhasePlan {
  PhaseId id;
  int accessesPerIteration;
  const char* label;
  std::array<RegisterAccess, 3> accesses;  // of one iteration, in turn
};

const PhasePlan& PlanOf(PhaseId id);

// The phase between two progress points (every 2048 iterations, and the phase's end):
// how many accesses, how long, and with a clock their latency's p50, p99 and maximum.
struct IntervalFigures {
  std::int64_t accesses = 0;
  double seconds = 0;
  std::uint64_t p50Ns = 0;
  std::uint64_t p99Ns = 0;
  std::uint64_t maxNs = 0;
};

struct PhaseResult {
  PhaseId id = PhaseId::PcWrite;
  std::int64_t accesses = 0;
  // Those the rate is of: all but a first iteration that waited for the host to come.
  std::int64_t timedAccesses = 0;
  double seconds = 0;
  double rate = 0;                          // accesses per second, from the phase's wall time
  std::optional<LatencyHistogram> latency;  // with --latency: every access's round trip
  std::vector<IntervalFigures> intervals;   // the timed iterations, in order
  bool stopped = false;                     // ended by the recording at an access above its bound
  PlacementCounts placement;                // where the program and the host ran meanwhile
};

// The phase's figures as the results' JSON has them: all but its "iterations", which are
// the run's (PhaseRunJson.cpp).
void to_json(nlohmann::json& json, const PhaseResult& result);

// Above this share of a phase's sampled turns on one CPU, its rate is that of a shared CPU.
inline constexpr double kSharedCpuNoticeShare = 0.05;
// The share of `placement`'s sampled turns on one CPU; 0 without samples.
double SharedCpuShare(const PlacementCounts& placement);

class AccessRecording;

// `accesses` accesses of the phase's kinds in turn, unwritten and untimed.
void WarmUp(const PhasePlan& phase, std::int64_t accesses);

// `iterations` iterations with a progress text every 2048th; with a clock, every access
// is timed by it into the result's histogram as well.
// With `untilFirstAnswer` (the run's first accesses, which may wait for a host that comes
// later), the clock starts at the first iteration's answer. Without `progress`, no texts.
// With a recording, every access is recorded, and one it ends the run at ends the phase.
PhaseResult RunPhase(const PhasePlan& phase, std::int64_t iterations, const AccessClock* clock,
                     bool untilFirstAnswer = false, bool progress = true,
                     AccessRecording* recording = nullptr);

}  // namespace portlink
