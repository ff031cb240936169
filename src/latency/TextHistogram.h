// A latency distribution drawn in text: one row per step of a logarithmic time axis.
#pragma once

#include <string>
#include <vector>

#include "LatencyHistogram.h"

namespace portlink {

// Rows from the fastest access to the slowest, each covering a factor of the square root
// of two, as "   0.500 -    0.707 us |#####      1234"; at most `width` characters wide.
std::vector<std::string> HistogramRows(const LatencyHistogram& histogram, int width);

}  // namespace portlink
