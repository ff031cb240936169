#include "Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace portlink {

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

WaitResult ResultOfErrno() {
  switch (errno) {
    case EAGAIN: return WaitResult::ValueChanged;
    case EINTR: return WaitResult::Interrupted;
    case ETIMEDOUT: return WaitResult::TimedOut;
    default: return WaitResult::Failed;
  }
}

}  // namespace

WaitResult WaitUntil(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                     const timespec* deadline) {
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so a retry after
  // EINTR needs no arithmetic and no clock reading.
  if (Futex(word, FUTEX_WAIT_BITSET, expected, deadline, FUTEX_BITSET_MATCH_ANY) == 0) {
    return WaitResult::Awoken;
  }
  return ResultOfErrno();
}

WaitResult WaitUntilAny(std::span<const std::atomic<std::uint32_t>* const> words,
                        std::uint32_t expected, const timespec* deadline) {
  // Only the first words.size() entries are passed, so only they are filled in.
  futex_waitv waiters[FUTEX_WAITV_MAX];
  if (words.size() > FUTEX_WAITV_MAX) {
    errno = EINVAL;
    return WaitResult::Failed;
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    waiters[i].val = expected;
    waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i]);
    // Shared, as the single-word wait: no FUTEX2_PRIVATE.
    waiters[i].flags = FUTEX_32;
    waiters[i].__reserved = 0;
  }
  // The deadline is absolute on CLOCK_MONOTONIC, as for the single-word wait.
  if (syscall(SYS_futex_waitv, waiters, words.size(), 0, deadline, CLOCK_MONOTONIC) >= 0) {
    return WaitResult::Awoken;
  }
  return ResultOfErrno();
}

bool Wake(const std::atomic<std::uint32_t>& word, int count) {
  return Futex(word, FUTEX_WAKE, static_cast<std::uint32_t>(count), nullptr, 0) >= 0;
}

}  // namespace futex

}  // namespace portlink
