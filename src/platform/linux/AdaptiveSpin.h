// Whether a waiter spins before it sleeps, learnt from how spinning went lately.
//
// Spinning pays only while the peer answers from another CPU sooner than sleeping and
// being woken would take; sharing one CPU with the peer, or waiting on a slow peer, it
// only burns time. Every spin is a long one, so that a peer that pauses for a few
// microseconds between its accesses (writing a progress text, doing its own work) or has
// to wake on an idle CPU first is still met spinning. A spin that ends in sleep makes the
// next waits skip spinning, twice as many after each miss in a row, so that a waiter
// whose spins never pay spends almost nothing on them. A sleep long enough to be a time
// without the peer starts the misses over, as they were at the start.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "CpuRelax.h"

namespace portlink {

class AdaptiveSpin {
 public:
  // One pause takes about 20 ns on the machines we measure on (40 ns on some others), so
  // a spin lasts about 80 us. That covers a peer that first has to be woken on an idle
  // CPU (in a virtual machine an idle CPU is halted, and waking it takes tens of
  // microseconds) and a peer's pause of a few tens of microseconds: each saves both sides
  // a system call and a wake-up. A budget learnt from the last answer (a few times what it
  // took, down to 1 us) would make every progress text cost the next two accesses a
  // wake-up each, the tail at p99.9 of `bench/latency-bench`.
  static constexpr std::uint32_t kSpinPauses = 4096;
  // At most this many waits in a row skip spinning: a waiter whose spins never pay
  // spends one spin per this many waits, under a tenth of a microsecond each.
  static constexpr std::uint32_t kMaxSkippedWaits = 1024;
  // A sleep this long before its signal spans a time without the peer (a host not yet
  // started, a program between runs), not a slow answer: what the misses before it taught
  // says nothing of the peer that has come since.
  static constexpr std::int64_t kAbsentPeerNs = 1'000'000;

  // Whether this wait should spin first; counts down the waits that skip it.
  bool ShouldSpin() {
    const std::uint32_t skip = skipWaits_.load(std::memory_order_relaxed);
    if (skip == 0) return true;
    skipWaits_.store(skip - 1, std::memory_order_relaxed);
    return false;
  }

  std::uint32_t Budget() const { return kSpinPauses; }

  // The spin saw the signal.
  void Paid() {
    nextSkip_.store(1, std::memory_order_relaxed);
    mayRestart_.store(true, std::memory_order_relaxed);
  }

  // The wait slept `sleptNs` and took its signal. After a time without the peer the next
  // wait spins: a peer that comes back answers at once, and a waiter that skipped its
  // spin would sleep and be woken beside it. Once only until a spin pays, so that a peer
  // that always takes this long costs one spin, not one per wait.
  void SignalAfterSleep(std::int64_t sleptNs) {
    if (sleptNs <= kAbsentPeerNs || !mayRestart_.load(std::memory_order_relaxed)) return;
    mayRestart_.store(false, std::memory_order_relaxed);
    skipWaits_.store(0, std::memory_order_relaxed);
    nextSkip_.store(0, std::memory_order_relaxed);
  }

  // The waiter has moved to another CPU: its next wait spins, and the misses start over.
  void Restart() {
    skipWaits_.store(0, std::memory_order_relaxed);
    nextSkip_.store(1, std::memory_order_relaxed);
  }

  // The spin used its whole budget and the waiter has to sleep.
  void Wasted() {
    const std::uint32_t skip = nextSkip_.load(std::memory_order_relaxed);
    skipWaits_.store(skip, std::memory_order_relaxed);
    nextSkip_.store(std::clamp(skip * 2, 1U, kMaxSkippedWaits), std::memory_order_relaxed);
  }

 private:
  // Relaxed atomics: only ever a hint, but threads sharing a handle must not race on it.
  std::atomic<std::uint32_t> skipWaits_{0};
  // The first miss skips nothing: the first wait finds a peer that was not yet waiting
  // for it (a host asleep since it started), which says nothing of the waits after it.
  std::atomic<std::uint32_t> nextSkip_{0};
  std::atomic<bool> mayRestart_{true};
};

}  // namespace portlink
