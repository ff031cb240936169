// How long a waiter spins before it sleeps, learnt from how spinning went lately.
//
// Spinning pays only while the peer answers from another CPU sooner than sleeping and
// being woken would take; sharing one CPU with the peer, or waiting on a slow peer, it
// only burns time. A spin that ends in the signal sets the budget to a few times what it
// took. A spin that ends in sleep makes the next waits skip spinning, twice as many after
// each miss in a row, and the first spin after them is a long one: a peer that was asleep
// answers only after its own wake-up, and one long spin that covers it is what lets both
// sides settle into answering each other while spinning.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "CpuRelax.h"

class AdaptiveSpin {
 public:
  // One pause takes about 20 ns on the machines we measure on (40 ns on some others).
  // The smallest budget, about 1 us, covers an answer from a peer that is spinning on
  // another CPU (0.3-0.5 us there). The largest, about 80 us, covers a peer that first has
  // to be woken on an idle CPU: in a virtual machine an idle CPU is halted, and waking it
  // takes tens of microseconds. Spinning that long saves both sides a system call each;
  // it is tried once per many waits where it does not pay (kMaxSkippedWaits).
  static constexpr std::uint32_t kMinPauses = 64;
  static constexpr std::uint32_t kMaxPauses = 4096;
  // A budget this many times what the last paying spin took leaves room for jitter.
  static constexpr std::uint32_t kHeadroom = 4;
  // At most this many waits in a row skip spinning: a waiter whose spins never pay
  // spends one long spin per this many waits, under a tenth of a microsecond each.
  static constexpr std::uint32_t kMaxSkippedWaits = 1024;

  // Whether this wait should spin first; counts down the waits that skip it.
  bool ShouldSpin() {
    const std::uint32_t skip = skipWaits_.load(std::memory_order_relaxed);
    if (skip == 0) return true;
    skipWaits_.store(skip - 1, std::memory_order_relaxed);
    return false;
  }

  std::uint32_t Budget() const { return budget_.load(std::memory_order_relaxed); }

  // The spin saw the signal after `pauses` pauses.
  void Paid(std::uint32_t pauses) {
    budget_.store(std::clamp(pauses * kHeadroom, kMinPauses, kMaxPauses),
                  std::memory_order_relaxed);
    nextSkip_.store(1, std::memory_order_relaxed);
  }

  // The spin used its whole budget and the waiter has to sleep.
  void Wasted() {
    const std::uint32_t skip = nextSkip_.load(std::memory_order_relaxed);
    skipWaits_.store(skip, std::memory_order_relaxed);
    nextSkip_.store(std::min(skip * 2, kMaxSkippedWaits), std::memory_order_relaxed);
    budget_.store(kMaxPauses, std::memory_order_relaxed);
  }

 private:
  // Relaxed atomics: only ever a hint, but threads sharing a handle must not race on it.
  std::atomic<std::uint32_t> budget_{kMaxPauses};
  std::atomic<std::uint32_t> skipWaits_{0};
  std::atomic<std::uint32_t> nextSkip_{1};
};
