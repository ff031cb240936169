/*
 * Checks a histogram that sorts latencies into buckets, so that a percentile may come out up to
 * one percent above the exact value but not below it. The tests record values whose right answers
 * follow from arithmetic and compare them with what the histogram gives. Others look at the bucket
 * bounds themselves, at merging, at the empty histogram and at the text rows made from one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "LatencyHistogram.h"
#include "TextHistogram.h"

namespace portlink {

namespace {

constexpr double kPercentiles[] = {0.0, 1.0, 50.0, 90.0, 99.0, 99.9, 99.99, 100.0};

// What a percentile of n values is for the values 1, 2, ..., n: the rank-th of them.
std::uint64_t ExactPercentileOfOneToN(double percentile, std::uint64_t n) {
  // The rank is rounded up: the 99.9th percentile of 12345 values is 12332.655, so rank 12333.
  // Percentile 0 gives rank 0, which the next line raises to 1, the smallest value.
  const auto rank =
      static_cast<std::uint64_t>(std::ceil(percentile / 100.0 * static_cast<double>(n)));
  return std::max<std::uint64_t>(rank, 1);
}

TEST(LatencyHistogramTest, PercentilesOfAUniformDistributionAreWithinOnePercentAbove) {
  for (const std::uint64_t n : {100ULL, 12345ULL, 1000000ULL}) {
    LatencyHistogram histogram;
    for (std::uint64_t ns = 1; ns <= n; ++ns) histogram.Record(ns);
    for (const double percentile : kPercentiles) {
      const std::uint64_t exact = ExactPercentileOfOneToN(percentile, n);
      const std::uint64_t found = histogram.ValueAtPercentileNs(percentile);
      EXPECT_GE(found, exact) << "p" << percentile << " of 1.." << n;
      EXPECT_LE(static_cast<double>(found), static_cast<double>(exact) * 1.01)
          << "p" << percentile << " of 1.." << n;
    }
    EXPECT_EQ(histogram.MinNs(), 1u);
    EXPECT_EQ(histogram.MaxNs(), n);
    // The mean of 1..n is (n + 1) / 2, 50.5 for n = 100. It is held to floating-point accuracy,
    // without the one percent that percentiles are allowed.
    EXPECT_DOUBLE_EQ(histogram.MeanNs(), static_cast<double>(n + 1) / 2);
  }
}

TEST(LatencyHistogramTest, TailOfATwoPointDistributionIsFoundAtItsRank) {
  LatencyHistogram histogram;
  for (int i = 0; i < 9990; ++i) histogram.Record(1000);   // 1 us
  for (int i = 0; i < 10; ++i) histogram.Record(1000000);  // 1 ms
  // Of 10000 values the first 9990 in order are fast. 99.9 percent is rank 9990, the last fast
  // one, and 99.91 percent is rank 9991, the first slow one, so an error of one rank shows.
  const struct {
    double percentile;
    std::uint64_t value;
  } expected[] = {{50.0, 1000},     {99.0, 1000},     {99.9, 1000},  // rank 9990: a fast one
                  {99.91, 1000000}, {99.99, 1000000}, {100.0, 1000000}};
  for (const auto& e : expected) {
    const std::uint64_t found = histogram.ValueAtPercentileNs(e.percentile);
    EXPECT_GE(found, e.value) << "p" << e.percentile;
    EXPECT_LE(static_cast<double>(found), static_cast<double>(e.value) * 1.01)
        << "p" << e.percentile;
  }
}

TEST(LatencyHistogramTest, ExtremesAreKeptAndTheRangeEndsAtAnHour) {
  const struct {
    const char* what;
    std::uint64_t recorded;
    std::uint64_t kept;
  } cases[] = {
      {"nothing at all", 0, 0},
      {"a nanosecond", 1, 1},
      {"exactly an hour", LatencyHistogram::kMaxTrackableNs, LatencyHistogram::kMaxTrackableNs},
      {"two hours", 2 * LatencyHistogram::kMaxTrackableNs, LatencyHistogram::kMaxTrackableNs},
      {"the largest count of nanoseconds", UINT64_MAX, LatencyHistogram::kMaxTrackableNs},
  };
  for (const auto& c : cases) {
    LatencyHistogram histogram;
    histogram.Record(c.recorded);
    EXPECT_EQ(histogram.Count(), 1u) << c.what;
    EXPECT_EQ(histogram.MinNs(), c.kept) << c.what;
    EXPECT_EQ(histogram.MaxNs(), c.kept) << c.what;
    for (const double percentile : kPercentiles) {
      // With a single value recorded, the percentiles must equal it exactly: the upper end of its
      // bucket would be too high for an hour.
      EXPECT_EQ(histogram.ValueAtPercentileNs(percentile), c.kept) << c.what << " p" << percentile;
    }
  }
}

TEST(LatencyHistogramTest, EveryValueFallsIntoASubBucketWithinOnePercentOfIt) {
  std::mt19937_64 random(7);
  // Drawing the exponent evenly gives each doubling of the range up to an hour (3.6e12 ns) the
  // same share of samples. Drawing the value evenly would leave small ones almost untested. The
  // fixed seed repeats the same samples on each run.
  std::uniform_real_distribution<double> exponent(0.0, std::log2(3.6e12));
  std::uint64_t previousIndex = 0;
  for (std::uint64_t ns = 0; ns < 5000; ++ns) {  // the small values, one by one, in order
    const std::uint64_t index = LatencyHistogram::IndexOf(ns);
    // A larger value may share a bucket with a smaller one but must not fall into an earlier one,
    // as ranks are found in order of value.
    EXPECT_GE(index, previousIndex) << ns;
    previousIndex = index;
  }
  for (int sample = 0; sample < 100000; ++sample) {
    const auto ns = static_cast<std::uint64_t>(std::exp2(exponent(random)));
    const std::uint64_t index = LatencyHistogram::IndexOf(ns);
    ASSERT_LE(LatencyHistogram::LowestAt(index), ns);
    ASSERT_GE(LatencyHistogram::HighestAt(index), ns);
    const std::uint64_t width =
        LatencyHistogram::HighestAt(index) - LatencyHistogram::LowestAt(index);
    // The bound is 1/128 of the value, about 0.78 percent. Below 128 ns it is less than 1, so
    // there a bucket must hold a single value.
    ASSERT_LE(static_cast<double>(width), static_cast<double>(ns) / 128.0) << ns;
  }
}

TEST(LatencyHistogramTest, AddingTwoHistogramsIsRecordingIntoOne) {
  LatencyHistogram first, second, both;
  // Multiples of 3 go to `first` and the rest to `second`. The smallest value, 7, is then in
  // `second` and the largest, 21000, in `first`, so Add has to take over one extreme and keep the
  // other.
  for (std::uint64_t ns = 1; ns <= 3000; ++ns) {
    (ns % 3 == 0 ? first : second).Record(ns * 7);
    both.Record(ns * 7);
  }
  first.Add(second);
  EXPECT_EQ(first.Count(), both.Count());
  EXPECT_EQ(first.MinNs(), both.MinNs());
  EXPECT_EQ(first.MaxNs(), both.MaxNs());
  for (const double percentile : kPercentiles) {
    EXPECT_EQ(first.ValueAtPercentileNs(percentile), both.ValueAtPercentileNs(percentile));
  }
}

TEST(LatencyHistogramTest, EmptyHistogramGivesZeros) {
  const LatencyHistogram histogram;
  EXPECT_EQ(histogram.ValueAtPercentileNs(50.0), 0u);
  EXPECT_EQ(histogram.MinNs(), 0u);
  EXPECT_EQ(histogram.MeanNs(), 0.0);
  EXPECT_TRUE(HistogramRows(histogram, 80).empty());
}

TEST(TextHistogramTest, RowsCoverEveryAccessWithinTheWidth) {
  LatencyHistogram histogram;
  for (std::uint64_t ns = 300; ns <= 90000; ns += 7) histogram.Record(ns);
  for (const int width : {60, 80, 200}) {
    std::uint64_t counted = 0;
    for (const std::string& row : HistogramRows(histogram, width)) {
      EXPECT_LE(static_cast<int>(row.size()), width) << row;
      // The count is the last word of a row, so the text after the last space is the number.
      counted += std::stoull(row.substr(row.find_last_of(' ') + 1));
    }
    // The counts must add up to the total at any of these widths: a narrower chart may merge rows
    // but not drop accesses.
    EXPECT_EQ(counted, histogram.Count()) << "width " << width;
  }
}

}  // namespace

}  // namespace portlink
