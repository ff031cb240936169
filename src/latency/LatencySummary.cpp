/*
 * Converts a histogram's figures to microseconds and joins them into one line. FormatSummary walks
 * the array that SummaryOf fills, so the filling order is also the printed order.
 */
#include "LatencySummary.h"

#include <cstdio>

namespace portlink {

namespace {

double Micros(std::uint64_t ns) { return static_cast<double>(ns) / 1000.0; }

// Three significant digits for small figures, whole microseconds for large ones.
std::string Figure(double micros) {
  char text[32];
  // So 0.4567 prints as 0.457, 45.67 as 45.67, 456.7 as 456.7 and 4567 as 4567.
  const int decimals = micros < 10 ? 3 : micros < 100 ? 2 : micros < 1000 ? 1 : 0;
  std::snprintf(text, sizeof text, "%.*f", decimals, micros);
  return text;
}

}  // namespace

LatencyFigures SummaryOf(const LatencyHistogram& histogram) {
  // Its fixed length must equal the percentiles plus three, or next leaves slots empty or runs
  // past the end.
  LatencyFigures figures{};
  std::size_t next = 0;
  figures[next++] = {"min", Micros(histogram.MinNs())};
  for (const auto& [name, percentile] : kSummaryPercentiles) {
    figures[next++] = {name, Micros(histogram.ValueAtPercentileNs(percentile))};
  }
  figures[next++] = {"max", Micros(histogram.MaxNs())};
  figures[next++] = {"mean", histogram.MeanNs() / 1000.0};
  return figures;
}

std::string FormatSummary(const LatencyHistogram& histogram) {
  std::string line;
  for (const auto& [name, micros] : SummaryOf(histogram)) {
    if (!line.empty()) line += "  ";
    line.append(name).append(" ").append(Figure(micros));
  }
  return line + " us";
}

}  // namespace portlink
