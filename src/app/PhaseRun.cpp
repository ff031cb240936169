#include "PhaseRun.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "BenchRecording.h"
#include "Console.h"
#include "LinkObservers.h"
#include "Phases.h"
#include "Port_SMDef.h"
#include "SystemPlus.h"
#include "TurnTimer.h"

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;

constexpr PhasePlan kPlans[] = {
    {PhaseId::PcWrite, 1, kPhaseLabels[0], {kWriteControl}},
    {PhaseId::PdWrite, 1, kPhaseLabels[1], {kWriteData}},
    {PhaseId::PdRead, 1, kPhaseLabels[2], {kReadData}},
    {PhaseId::All, 3, kPhaseLabels[3], {kWriteControl, kWriteData, kReadData}},
};

// The written values run 1, 2, ..., 255, 0, 1, ...: the low byte of the iteration.
void Make(RegisterAccess access, std::uint8_t value) {
  if (access.isWrite) {
    WritePort(access.target.Address(), value);
  } else {
    static_cast<void>(ReadPort(access.target.Address()));
  }
}

// The same, recorded; false when the recording ends the run.
bool MakeRecorded(RegisterAccess access, std::uint8_t value, AccessRecording& recording) {
  const std::uint64_t asked = recording.Now();
  std::uint8_t answer = 0;
  if (access.isWrite) {
    WritePort(access.target.Address(), value);
  } else {
    answer = ReadPort(access.target.Address());
  }
  return recording.Record(asked, recording.Now(), access.isWrite, access.target.Index(),
                          access.isWrite ? value : 0, answer);
}

void WriteProgressOf(std::int64_t i, std::int64_t total) {
  // "<i> of <total>": two counts of at most a 64-bit count's digits each, and " of ".
  constexpr std::size_t kCountDigits = std::numeric_limits<std::int64_t>::digits10 + 1;
  char text[2 * kCountDigits + sizeof " of "];
  const int length = std::snprintf(text, sizeof text, "%" PRId64 " of %" PRId64, i, total);
  WriteProgress(std::string_view(text, static_cast<std::size_t>(length)));
}

// The figures of the interval that ends now, from `start` (then the next one's start);
// with a clock, from the interval's own histogram, which then goes into the phase's and
// starts empty again: each access is recorded once.
void EndInterval(std::vector<IntervalFigures>& intervals, std::int64_t iterations,
                 int accessesPerIteration, Clock::time_point& start, LatencyHistogram* interval,
                 LatencyHistogram* latency) {
  const Clock::time_point now = Clock::now();
  IntervalFigures& figures = intervals.emplace_back();
  figures.accesses = iterations * accessesPerIteration;
  figures.seconds = ElapsedSeconds(now - start);
  if (interval != nullptr) {
    figures.p50Ns = interval->ValueAtPercentileNs(50);
    figures.p99Ns = interval->ValueAtPercentileNs(99);
    figures.maxNs = interval->MaxNs();
    latency->Add(*interval);
    interval->Reset();
  }
  start = now;
}

// The loop itself, compiled once plain and once timing every access, so that the plain
// one carries no trace of the timing. `intervals` has room for every interval already; a
// timed loop has them, since its accesses reach `latency` through `interval`, which
// `timer` records into at each turn. A recorded loop records each access into `recording`,
// and ends at the access the recording ends the run at.
template <bool kTimed, bool kRecorded = false>
void Iterate(const PhasePlan& phase, std::int64_t first, std::int64_t iterations, TurnTimer* timer,
             LatencyHistogram* latency, LatencyHistogram* interval, bool progress,
             std::vector<IntervalFigures>* intervals, AccessRecording* recording = nullptr) {
  Clock::time_point intervalStart = intervals != nullptr ? Clock::now() : Clock::time_point{};
  std::int64_t intervalFirst = first;
  for (std::int64_t i = first; i <= iterations; ++i) {
    if (i % kProgressInterval == 0) {
      // The text's time is no access's.
      if constexpr (kTimed) timer->EndSpan();
      if (intervals != nullptr && i > intervalFirst) {
        EndInterval(*intervals, i - intervalFirst, phase.accessesPerIteration, intervalStart,
                    interval, latency);
        intervalFirst = i;
      }
      if (progress) WriteProgressOf(i, iterations);
    }
    const auto value = static_cast<std::uint8_t>(i);
    for (int a = 0; a < phase.accessesPerIteration; ++a) {
      if constexpr (kRecorded) {
        if (!MakeRecorded(phase.accesses[static_cast<std::size_t>(a)], value, *recording)) {
          iterations = i;
          break;
        }
      } else {
        Make(phase.accesses[static_cast<std::size_t>(a)], value);
      }
    }
  }
  if constexpr (kTimed) timer->EndSpan();
  if (intervals != nullptr && iterations >= intervalFirst) {
    EndInterval(*intervals, iterations - intervalFirst + 1, phase.accessesPerIteration,
                intervalStart, interval, latency);
  }
}

// The loop as the run asks for it: timed or not, recorded or not.
void IterateAsAsked(const PhasePlan& phase, std::int64_t first, std::int64_t iterations,
                    TurnTimer* timer, LatencyHistogram* latency, LatencyHistogram* interval,
                    bool progress, std::vector<IntervalFigures>* intervals,
                    AccessRecording* recording) {
  if (timer != nullptr) {
    if (recording != nullptr) {
      Iterate<true, true>(phase, first, iterations, timer, latency, interval, progress, intervals,
                          recording);
    } else {
      Iterate<true>(phase, first, iterations, timer, latency, interval, progress, intervals);
    }
  } else if (recording != nullptr) {
    Iterate<false, true>(phase, first, iterations, nullptr, nullptr, nullptr, progress, intervals,
                         recording);
  } else {
    Iterate<false>(phase, first, iterations, nullptr, nullptr, nullptr, progress, intervals);
  }
}

}  // namespace

const PhasePlan& PlanOf(PhaseId id) {
  return *std::find_if(std::begin(kPlans), std::end(kPlans),
                       [id](const PhasePlan& plan) { return plan.id == id; });
}

void WarmUp(const PhasePlan& phase, std::int64_t accesses) {
  for (std::int64_t k = 0; k < accesses; ++k) {
    const std::int64_t iteration = k / phase.accessesPerIteration + 1;
    Make(phase.accesses[static_cast<std::size_t>(k % phase.accessesPerIteration)],
         static_cast<std::uint8_t>(iteration));
  }
}

double SharedCpuShare(const PlacementCounts& placement) {
  if (placement.sampledTurns == 0) return 0;
  return static_cast<double>(placement.sharedTurns) / static_cast<double>(placement.sampledTurns);
}

PhaseResult RunPhase(const PhasePlan& phase, std::int64_t iterations, const AccessClock* clock,
                     bool untilFirstAnswer, bool progress, AccessRecording* recording) {
  PhaseResult result;
  const PlacementCounts placementBefore = PortPlacement();
  result.id = phase.id;
  if (clock != nullptr) result.latency.emplace();
  std::int64_t first = 1;
  auto start = Clock::now();
  if (untilFirstAnswer && iterations > 1) {
    // The run's first iteration waits for a host that may not be there yet: the time
    // until one comes is no answer's, so the clock starts at its answer.
    if (recording != nullptr) recording->Bound(false);
    IterateAsAsked(phase, 1, 1, nullptr, nullptr, nullptr, progress, nullptr, recording);
    if (recording != nullptr) recording->Bound(true);
    start = Clock::now();
    first = 2;
  }
  const std::uint64_t recordedBefore = recording != nullptr ? recording->Count() : 0;

  // Room for every interval before the clock starts: the loop allocates nothing.
  result.intervals.reserve(static_cast<std::size_t>(iterations / kProgressInterval + 2));
  if (clock != nullptr) {
    // The interval's own histogram: on the heap, being as large as the phase's.
    const auto interval = std::make_unique<LatencyHistogram>();
    TurnTimer timer(*clock, *interval);
    const ObservedTurns observed(&timer);
    IterateAsAsked(phase, first, iterations, &timer, &*result.latency, interval.get(), progress,
                   &result.intervals, recording);
  } else {
    IterateAsAsked(phase, first, iterations, nullptr, nullptr, nullptr, progress, &result.intervals,
                   recording);
  }
  result.seconds = ElapsedSeconds(Clock::now() - start);
  result.accesses = iterations * phase.accessesPerIteration;
  result.timedAccesses = (iterations - first + 1) * phase.accessesPerIteration;
  if (recording != nullptr && recording->Stopped()) {
    // Ended at the access that was too slow, itself counted.
    result.stopped = true;
    result.timedAccesses = static_cast<std::int64_t>(recording->Count() - recordedBefore);
    result.accesses = result.timedAccesses + (first - 1) * phase.accessesPerIteration;
  }
  result.rate = static_cast<double>(result.timedAccesses) / result.seconds;
  result.placement = PortPlacement().Since(placementBefore);
  return result;
}

}  // namespace portlink
