// The figures a latency distribution is told by, under the names the text and the JSON
// both use.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "LatencyHistogram.h"

namespace portlink {

// The percentiles of the summary, by name.
inline constexpr std::array<std::pair<const char*, double>, 5> kSummaryPercentiles = {
    {{"p50", 50.0}, {"p90", 90.0}, {"p99", 99.0}, {"p99.9", 99.9}, {"p99.99", 99.99}}};

// (name, microseconds) in the order min, p50, p90, p99, p99.9, p99.99, max, mean.
using LatencyFigures = std::array<std::pair<const char*, double>, 8>;
LatencyFigures SummaryOf(const LatencyHistogram& histogram);

// "min 0.41 p50 0.47 ... mean 0.52 us", each to three significant digits at least.
std::string FormatSummary(const LatencyHistogram& histogram);

}  // namespace portlink
