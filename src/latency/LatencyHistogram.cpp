/*
 * Merges histograms and turns sub-bucket positions back into durations. LowestAt reverses IndexOf
 * and HighestAt adds the sub-bucket's width; percentiles and Buckets report that upper edge, while
 * the extremes and the sum are kept apart from the counts.
 */
#include "LatencyHistogram.h"

#include <algorithm>
#include <cmath>

namespace portlink {

void LatencyHistogram::Reset() {
  counts_.fill(0);
  total_ = 0;
  sumNs_ = 0;
  // The largest value, so that the first recorded one replaces it.
  minNs_ = UINT64_MAX;
  maxNs_ = 0;
}

double LatencyHistogram::MeanNs() const {
  return total_ == 0 ? 0.0 : static_cast<double>(sumNs_) / static_cast<double>(total_);
}

void LatencyHistogram::Add(const LatencyHistogram& other) {
  for (std::size_t i = 0; i < kCountsLength; ++i) counts_[i] += other.counts_[i];
  total_ += other.total_;
  sumNs_ += other.sumNs_;
  if (other.total_ != 0 && other.minNs_ < minNs_) minNs_ = other.minNs_;
  if (other.maxNs_ > maxNs_) maxNs_ = other.maxNs_;
}

std::uint64_t LatencyHistogram::LowestAt(std::uint64_t index) {
  // Index 300 gives bucket 300 / 128 - 1 = 1 and sub-bucket 44 + 128 = 172, so the lowest value is
  // 172 << 1 = 344 and the highest 345.
  int bucket = static_cast<int>(index >> (kSubBucketBits - 1)) - 1;
  std::uint64_t subBucket = (index & (kSubBucketHalfCount - 1)) + kSubBucketHalfCount;
  // Indexes below 128 are the lower half of bucket 0, where each value has its own slot, so the
  // added half comes off again.
  if (bucket < 0) {
    subBucket -= kSubBucketHalfCount;
    bucket = 0;
  }
  return subBucket << bucket;
}

std::uint64_t LatencyHistogram::HighestAt(std::uint64_t index) {
  const std::uint64_t lowest = LowestAt(index);
  const int bucket = std::max(0, static_cast<int>(index >> (kSubBucketBits - 1)) - 1);
  return lowest + (std::uint64_t{1} << bucket) - 1;
}

std::uint64_t LatencyHistogram::ValueAtPercentileNs(double percentile) const {
  if (total_ == 0) return 0;
  if (percentile >= 100.0) return maxNs_;
  // The rank of the value asked for, at least the first. 99.9% of 10000 must be 9990, not
  // the 9991 that rounding in 99.9 / 100 * 10000 would make of it.
  const double wanted = percentile / 100.0 * static_cast<double>(total_);
  const auto rank =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(wanted * (1 - 1e-12))));
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < kCountsLength; ++i) {
    seen += counts_[i];
    // Clamped to the recorded extremes: if 344 is the only value, its edge 345 is returned as 344.
    if (seen >= rank) return std::min(std::max(HighestAt(i), minNs_), maxNs_);
  }
  return maxNs_;
}

std::vector<LatencyHistogram::Bucket> LatencyHistogram::Buckets() const {
  std::vector<Bucket> buckets;
  for (std::size_t i = 0; i < kCountsLength; ++i) {
    if (counts_[i] != 0) buckets.push_back({HighestAt(i), counts_[i]});
  }
  return buckets;
}

}  // namespace portlink
