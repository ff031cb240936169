// The benchmark's phases as its output shows them.
#pragma once

#include <array>

namespace portlink {

inline constexpr int kIterationsPerPhase = 100000;
// A progress text every this many iterations: 48 a phase.
inline constexpr int kProgressInterval = 2048;
inline constexpr int kProgressTextsPerPhase = kIterationsPerPhase / kProgressInterval;

inline constexpr std::array<const char*, 4> kPhaseLabels = {
    "Testing PC write ...", "Testing PD write ...", "Testing PD read ...", "Testing all ..."};

}  // namespace portlink
