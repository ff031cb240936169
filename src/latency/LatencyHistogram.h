// A log-linear histogram of durations: two significant decimal digits from 1 ns to an
// hour, in fixed memory. The scheme is HdrHistogram's: values fall into buckets of 256
// sub-buckets each, every bucket twice as wide as the one before, so a recorded value is
// off by under 1% of itself. Recording is a few instructions and never allocates.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace portlink {

class LatencyHistogram {
 public:
  // 2 * 10^2 distinct values per power of two need 256 sub-buckets.
  static constexpr int kSubBucketBits = 8;
  static constexpr std::uint64_t kSubBucketCount = std::uint64_t{1} << kSubBucketBits;
  static constexpr std::uint64_t kSubBucketHalfCount = kSubBucketCount / 2;
  // An hour in nanoseconds; longer values count as an hour.
  static constexpr std::uint64_t kMaxTrackableNs = 3600ULL * 1000 * 1000 * 1000;

  void Record(std::uint64_t ns) {
    if (ns > kMaxTrackableNs) ns = kMaxTrackableNs;
    ++counts_[IndexOf(ns)];
    ++total_;
    sumNs_ += ns;
    if (ns < minNs_) minNs_ = ns;
    if (ns > maxNs_) maxNs_ = ns;
  }
  void Add(const LatencyHistogram& other);
  // Empty again, as new.
  void Reset();

  std::uint64_t Count() const { return total_; }
  std::uint64_t MinNs() const { return total_ == 0 ? 0 : minNs_; }
  std::uint64_t MaxNs() const { return maxNs_; }
  double MeanNs() const;
  // The smallest recorded value that `percentile` percent of the values are at or below,
  // as the highest value of its sub-bucket (never below the true one, under 1% above it);
  // 100 gives the exact maximum. 0 when nothing was recorded.
  std::uint64_t ValueAtPercentileNs(double percentile) const;

  // The non-empty sub-buckets, lowest first: the highest value each holds, and its count.
  struct Bucket {
    std::uint64_t upToNs;
    std::uint64_t count;
  };
  std::vector<Bucket> Buckets() const;

  static std::uint64_t IndexOf(std::uint64_t ns) {
    const int bucket = kLeadingZeroBase - std::countl_zero(ns | (kSubBucketCount - 1));
    const std::uint64_t subBucket = ns >> bucket;
    return ((static_cast<std::uint64_t>(bucket) + 1) << (kSubBucketBits - 1)) + subBucket -
           kSubBucketHalfCount;
  }
  // The lowest and the highest value that fall into the sub-bucket at `index`.
  static std::uint64_t LowestAt(std::uint64_t index);
  static std::uint64_t HighestAt(std::uint64_t index);

 private:
  static constexpr int kLeadingZeroBase = 64 - kSubBucketBits;
  // Buckets up to the one that holds an hour: 256 * 2^34 > 3.6 * 10^12.
  static constexpr int kBucketCount = 64 - kSubBucketBits - std::countl_zero(kMaxTrackableNs) + 1;
  static constexpr std::size_t kCountsLength = (kBucketCount + 1) * kSubBucketHalfCount;

  std::array<std::uint64_t, kCountsLength> counts_{};
  std::uint64_t total_ = 0;
  std::uint64_t sumNs_ = 0;
  std::uint64_t minNs_ = UINT64_MAX;
  std::uint64_t maxNs_ = 0;
};

}  // namespace portlink
