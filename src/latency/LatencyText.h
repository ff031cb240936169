// A latency distribution as the programs' text shows it: the summary line, and the
// histogram's rows when asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "LatencyHistogram.h"

namespace portlink {

// The summary, with what one clock read costs when `clockReadNs` is given, then the
// histogram's rows at most `histogramWidth` wide, none when it is 0.
std::vector<std::string> LatencyText(const LatencyHistogram& histogram,
                                     std::optional<double> clockReadNs, int histogramWidth);

}  // namespace portlink
