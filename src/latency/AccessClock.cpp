/*
 * Chooses the clock that Now reads, measures its scale, then times a reading. The order matters:
 * calibration needs usesCounter_ already set, and the cost loop must run once the choice is final.
 */
#include "AccessClock.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace portlink {

namespace {

using Steady = std::chrono::steady_clock;

// Whether the time-stamp counter is invariant: CPUID leaf 0x80000007, EDX bit 8.
bool HasInvariantCounter() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // An int in clang's <cpuid.h>, an unsigned in gcc's.
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000, nullptr)) < 0x80000007u) return false;
  __get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx);
  return (edx & (1u << 8)) != 0;
#else
  return false;
#endif
}

}  // namespace

AccessClock::AccessClock() : usesCounter_(HasInvariantCounter()) {
  static_assert(std::is_same_v<Steady::period, std::nano>);
  if (usesCounter_) {
    const auto steadyStart = Steady::now();
    const std::uint64_t ticksStart = Now();
    std::this_thread::sleep_for(kCalibration);
    const std::uint64_t ticks = Now() - ticksStart;
    const auto ns = static_cast<double>((Steady::now() - steadyStart).count());
    // Without an advance there is no rate to divide by; Now then reads nanoseconds, which fit the
    // default scale of 1.
    if (ticks == 0) {
      usesCounter_ = false;
    } else {
      // At 3 ticks per nanosecond, 25000000 / 75000000 * 2^32 is stored as 1431655765.
      nsPerTickQ32_ = static_cast<std::uint64_t>(ns / static_cast<double>(ticks) * 4294967296.0);
    }
  }
  constexpr int kReads = 200000;
  const auto start = Steady::now();
  // Summing gives the readings a use, so the loop is not optimised away.
  std::uint64_t sink = 0;
  for (int read = 0; read < kReads; ++read) sink += Now();
  readCostNs_ = static_cast<double>((Steady::now() - start).count()) / kReads;
  static_cast<void>(sink);
}

}  // namespace portlink
