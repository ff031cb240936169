#include "CpuSharing.h"

#include <sched.h>
#include <time.h>

namespace portlink {

void CpuSharingWatch::SpinLost(std::int64_t nowNs) {
  spinLostAtNs_.store(nowNs, std::memory_order_relaxed);
}

void CpuSharingWatch::SleepEnded(bool signalTaken, std::int64_t nowNs) {
  const std::int64_t lostAt = spinLostAtNs_.exchange(-1, std::memory_order_relaxed);
  if (lostAt < 0) return;  // no spin, or one that paid: nothing learnt
  if (signalTaken && nowNs - lostAt > kIdleNs) {
    // The peer was away; woken now, we may have been placed on its CPU. Not again after
    // a move that no paid spin followed: a peer that pauses this long between accesses
    // would bring a check and a move on each.
    signs_.store(0, std::memory_order_relaxed);
    if (signsToMove_.load(std::memory_order_relaxed) == kSignsToMove)
      movePending_.store(true, std::memory_order_relaxed);
    return;
  }
  if (!signalTaken || nowNs - lostAt > kSharedWakeNs) {
    signs_.store(0, std::memory_order_relaxed);
    return;
  }
  const std::uint32_t signs = signs_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (signs < signsToMove_.load(std::memory_order_relaxed)) return;
  signs_.store(0, std::memory_order_relaxed);
  movePending_.store(true, std::memory_order_relaxed);
}

bool CpuSharingWatch::StillShared(bool signalTaken, std::int64_t spinNs) {
  if (signalTaken && spinNs <= kSharedWakeNs) {
    SpinPaid();
    return false;
  }
  return true;
}

void CpuSharingWatch::Moved() {
  const std::uint32_t needed = signsToMove_.load(std::memory_order_relaxed);
  signsToMove_.store(needed * 2 > kMostSignsToMove ? kMostSignsToMove : needed * 2,
                     std::memory_order_relaxed);
}

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool MoveToAnotherCpu() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2)
    return false;
  cpu_set_t elsewhere = allowed;
  CPU_CLR(here, &elsewhere);
  // The system moves a thread off a CPU it may no longer run on before the call returns;
  // given all its CPUs back, it stays where it now is until the system moves it.
  if (sched_setaffinity(0, sizeof(elsewhere), &elsewhere) != 0) return false;
  return sched_setaffinity(0, sizeof(allowed), &allowed) == 0;
}

}  // namespace portlink
