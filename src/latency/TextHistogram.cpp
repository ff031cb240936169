#include "TextHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace portlink {

namespace {

// Each row covers a factor of sqrt(2): fine enough to show a tail's shape, and a span
// from 100 ns to a second still fits a screen.
constexpr double kRowsPerDoubling = 2.0;
// "%9.3f - %9.3f us |" before the bar, and a blank and the count after it.
constexpr int kLabelWidth = 9 + 3 + 9 + 5;
// Narrower than this a bar says nothing; the row is then wider than asked for.
constexpr int kMinBarWidth = 10;

}  // namespace

std::vector<std::string> HistogramRows(const LatencyHistogram& histogram, int width) {
  std::vector<std::string> rows;
  const auto buckets = histogram.Buckets();
  if (buckets.empty()) return rows;
  const auto rowOf = [](std::uint64_t ns) {
    return static_cast<int>(std::floor(
        std::log2(static_cast<double>(std::max<std::uint64_t>(ns, 1))) * kRowsPerDoubling));
  };
  const int first = rowOf(histogram.MinNs());
  const int last = rowOf(histogram.MaxNs());
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(last - first + 1), 0);
  for (const auto& bucket : buckets) {
    const int row = std::clamp(rowOf(bucket.upToNs), first, last);
    counts[static_cast<std::size_t>(row - first)] += bucket.count;
  }
  const std::uint64_t most = *std::max_element(counts.begin(), counts.end());
  const int countWidth = 1 + static_cast<int>(std::to_string(most).size());
  const int barWidth = std::max(kMinBarWidth, width - kLabelWidth - countWidth);
  for (int row = first; row <= last; ++row) {
    const double from = std::exp2(row / kRowsPerDoubling) / 1000.0;
    const double to = std::exp2((row + 1) / kRowsPerDoubling) / 1000.0;
    const std::uint64_t count = counts[static_cast<std::size_t>(row - first)];
    // A row with any access at all shows at least one mark.
    const auto marks = static_cast<int>(
        std::ceil(static_cast<double>(count) * barWidth / static_cast<double>(most)));
    char label[64];
    std::snprintf(label, sizeof label, "%9.3f - %9.3f us |", from, to);
    std::string line(label);
    line.append(static_cast<std::size_t>(marks), '#');
    line.append(static_cast<std::size_t>(barWidth - marks), ' ');
    line.append(" ").append(std::to_string(count));
    rows.push_back(line);
  }
  return rows;
}

}  // namespace portlink
