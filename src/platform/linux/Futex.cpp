#include "Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

namespace futex {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace {

// The word lies in memory that other processes map too, so the calls must not use
// FUTEX_PRIVATE_FLAG: a private futex is keyed by this process's address space and
// would never meet the peer's sleepers or wakes.
long Futex(const std::atomic<std::uint32_t>& word, int op, std::uint32_t value,
           const timespec* timeout, std::uint32_t bitset) {
  return syscall(SYS_futex, &word, op, value, timeout, nullptr, bitset);
}

}  // namespace

WaitResult WaitUntil(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                     const timespec* deadline) {
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so a retry after
  // EINTR needs no arithmetic and no clock reading.
  if (Futex(word, FUTEX_WAIT_BITSET, expected, deadline, FUTEX_BITSET_MATCH_ANY) == 0) {
    return WaitResult::Awoken;
  }
  switch (errno) {
    case EAGAIN: return WaitResult::ValueChanged;
    case EINTR: return WaitResult::Interrupted;
    case ETIMEDOUT: return WaitResult::TimedOut;
    default: return WaitResult::Failed;
  }
}

bool Wake(const std::atomic<std::uint32_t>& word, int count) {
  return Futex(word, FUTEX_WAKE, static_cast<std::uint32_t>(count), nullptr, 0) >= 0;
}

}  // namespace futex
