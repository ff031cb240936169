// The clock every timed access is read by. Where the CPU's time-stamp counter ticks at a
// constant rate whatever the CPU does (invariant TSC), it reads that: a fraction of what a
// reading of the system's monotonic clock costs, which also serialises the CPU
// (`--latency` prints what a reading costs). The counter's rate is measured against the
// monotonic clock when the clock is made. Elsewhere it reads the monotonic clock itself.
#pragma once

#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace portlink {

class AccessClock {
 public:
  // Measures the counter's rate over kCalibration, when the counter is used.
  AccessClock();

  std::uint64_t Now() const {
#if defined(__x86_64__) || defined(__i386__)
    if (usesCounter_) return __rdtsc();
#endif
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::uint64_t Nanoseconds(std::uint64_t ticks) const {
    // A 128-bit product: hours of ticks times the scale overflow 64 bits.
    __extension__ using Product = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<Product>(ticks) * nsPerTickQ32_) >> 32);
  }
  // What one reading costs, in nanoseconds: a timed access pays one.
  double ReadCostNs() const { return readCostNs_; }

  static constexpr std::chrono::milliseconds kCalibration{25};

 private:
  bool usesCounter_ = false;
  std::uint64_t nsPerTickQ32_ = std::uint64_t{1} << 32;  // nanoseconds per tick, times 2^32
  double readCostNs_ = 0;
};

}  // namespace portlink
