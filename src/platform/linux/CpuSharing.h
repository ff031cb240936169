// Noticing that a spinning waiter holds the very CPU its peer needs, and ending it.
//
// Some systems place a woken thread on its waker's CPU or on its own last one rather
// than on another idle CPU: where they describe no cache shared between their CPUs, and
// virtual machines whose scheduler packs threads onto few CPUs. A waiter that sleeps once
// on its peer's CPU is then woken there on every turn: each spin is lost (the peer cannot
// run while it lasts), the spins are skipped from then on, and with only one of the two
// runnable at any time nothing moves either of them for tens of milliseconds. Its sign:
// a spin that used its whole budget, and the signal it waited for coming within
// microseconds of the waiter's sleep, as a peer that had been waiting for the CPU sends
// it. Other signs, seen once: the first signal after a time without the peer, whose
// wake-up is the one that places a fresh host beside its program, and the first signal
// of all, whose answer wakes a program that came first beside its host. On the first
// sign twice in a row or on another once, the waiter checks with one timed spin and,
// still sharing, moves itself to another CPU it may run on and lets the system place it
// freely again; a peer on another CPU that pauses just longer than a spin now and then
// costs at most such a move. The check is there because the peer often leaves first,
// and a waiter that moved then would follow it. Once both spin, on a CPU each, no
// wake-up places either again.
#pragma once

#include <atomic>
#include <cstdint>

#include "AdaptiveSpin.h"

namespace portlink {

class CpuSharingWatch {
 public:
  // A signal this soon after a lost spin's end came from a peer waiting for our CPU.
  static constexpr std::int64_t kSharedWakeNs = 50'000;
  // A signal this long after a lost spin's end ends a time without the peer (as the spin
  // itself counts it): the wake-up may have placed the waiter on the peer's CPU, so the
  // next wait checks.
  static constexpr std::int64_t kIdleNs = AdaptiveSpin::kAbsentPeerNs;
  // Lost spins in a row, each followed by such a signal, before the waiter moves; twice
  // as many after each move that a paid spin did not follow (a peer that pauses just
  // longer than a spin shows the same signs, and moving does not help it), up to the most.
  static constexpr std::uint32_t kSignsToMove = 2;
  static constexpr std::uint32_t kMostSignsToMove = 64;

  // The spin used its whole budget, ending at `nowNs` (MonotonicNs).
  void SpinLost(std::int64_t nowNs);
  // Whether a lost spin waits for its sleep's end.
  bool SpinWasLost() const { return spinLostAtNs_.load(std::memory_order_relaxed) >= 0; }
  // The sleep after a spin ended at `nowNs`, with the signal waited for or not.
  void SleepEnded(bool signalTaken, std::int64_t nowNs);
  // Whether the waiter should check now, before its next spin, and move unless the
  // check says the peer has left: once the access it was woken for is served, so that
  // the move costs the peer no time of its own.
  bool TakeMove() {
    // Read first: this is asked before every spin, and a move is rare.
    return movePending_.load(std::memory_order_relaxed) &&
           movePending_.exchange(false, std::memory_order_relaxed);
  }
  // The wait took its signal. The first one brings a check: a program that was there
  // first waits asleep, and the answer to it wakes it beside us.
  void SignalTaken() {
    if (firstSignalTaken_.load(std::memory_order_relaxed)) return;
    firstSignalTaken_.store(true, std::memory_order_relaxed);
    movePending_.store(true, std::memory_order_relaxed);
  }
  // The check's spin ended after `spinNs`, with the signal or without: whether the
  // waiter still shares its CPU and moves. A signal within kSharedWakeNs came from a peer
  // running elsewhere; one later came only once the peer had our CPU while we were put
  // aside, or from a peer that paused, which a move costs nothing more than that.
  bool StillShared(bool signalTaken, std::int64_t spinNs);
  // The waiter has moved, or tried to.
  void Moved();
  // A spin took its signal: no sign of sharing.
  void SpinPaid() {
    signs_.store(0, std::memory_order_relaxed);
    signsToMove_.store(kSignsToMove, std::memory_order_relaxed);
  }

 private:
  // Relaxed atomics, as the spin's own: a hint, but threads sharing a handle must not race.
  std::atomic<std::int64_t> spinLostAtNs_{-1};
  std::atomic<std::uint32_t> signs_{0};
  std::atomic<std::uint32_t> signsToMove_{kSignsToMove};
  std::atomic<bool> movePending_{false};
  std::atomic<bool> firstSignalTaken_{false};
};

// The monotonic clock in nanoseconds.
std::int64_t MonotonicNs();

// Moves the calling thread off the CPU it runs on, to another it may run on, and gives
// it back the CPUs it was allowed before. False, with nothing changed, where it may run
// on one CPU only or the system refuses.
bool MoveToAnotherCpu();

}  // namespace portlink
