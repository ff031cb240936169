/*
 * Builds the lines that show a distribution: the summary first, with the clock's cost appended to
 * that same line, then the histogram's rows.
 */
#include "LatencyText.h"

#include <cstdio>

#include "LatencySummary.h"
#include "TextHistogram.h"

namespace portlink {

std::vector<std::string> LatencyText(const LatencyHistogram& histogram,
                                     std::optional<double> clockReadNs, int histogramWidth) {
  std::string summary = FormatSummary(histogram);
  if (clockReadNs) {
    char clock[48];
    std::snprintf(clock, sizeof clock, "  (clock read %.3f us)", *clockReadNs / 1000.0);
    summary += clock;
  }
  std::vector<std::string> lines{std::move(summary)};
  // A negative width, like zero, leaves the summary as the only line.
  if (histogramWidth > 0) {
    for (std::string& row : HistogramRows(histogram, histogramWidth))
      lines.push_back(std::move(row));
  }
  return lines;
}

}  // namespace portlink
