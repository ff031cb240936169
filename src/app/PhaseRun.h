// One benchmark phase: its accesses, run untimed for warm-up or timed with progress texts.
#pragma once

#include <array>
#include <optional>

#include "AccessClock.h"
#include "BenchOptions.h"
#include "LatencyHistogram.h"

namespace portlink {

enum class Access { WriteControl, WriteData, ReadData };

struct PhasePlan {
  PhaseId id;
  const char* label;
  std::array<Access, 3> accesses;  // of one iteration, in turn
  int accessesPerIteration;
};

const PhasePlan& PlanOf(PhaseId id);

struct PhaseResult {
  PhaseId id = PhaseId::PcWrite;
  std::int64_t accesses = 0;
  // Those the rate is of: all but a first iteration that waited for the host to come.
  std::int64_t timedAccesses = 0;
  double seconds = 0;
  double rate = 0;                          // accesses per second, from the phase's wall time
  std::optional<LatencyHistogram> latency;  // with --latency: every access's round trip
};

// `accesses` accesses of the phase's kinds in turn, unwritten and untimed.
void WarmUp(const PhasePlan& phase, std::int64_t accesses);

// `iterations` iterations with a progress text every 2048th; with a clock, every access
// is timed by it into the result's histogram as well.
// With `untilFirstAnswer` (the run's first accesses, which may wait for a host that comes
// later), the clock starts at the first iteration's answer. Without `progress`, no texts.
PhaseResult RunPhase(const PhasePlan& phase, std::int64_t iterations, const AccessClock* clock,
                     bool untilFirstAnswer = false, bool progress = true);

}  // namespace portlink
