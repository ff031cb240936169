#include "Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace portlink {

namespace futex {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace {

// A shared word lies in memory that other processes map too, so its calls must not use
// FUTEX_PRIVATE_FLAG: a private futex is keyed by this process's address space and
// would never meet the peer's sleepers or wakes. futex and futex_waitv take the same flag.
int PrivacyFlag(Reach reach) { return reach == Reach::ThisProcess ? FUTEX_PRIVATE_FLAG : 0; }

long Futex(const std::atomic<std::uint32_t>& word, Reach reach, int op, std::uint32_t value,
           const timespec* timeout, std::uint32_t bitset) {
  return syscall(SYS_futex, &word, op | PrivacyFlag(reach), value, timeout, nullptr, bitset);
}

WaitResult ResultOfErrno() {
  switch (errno) {
    case EAGAIN: return WaitResult::ValueChanged;
    case EINTR: return WaitResult::Interrupted;
    case ETIMEDOUT: return WaitResult::TimedOut;
    default: return WaitResult::Failed;
  }
}

// Under ThreadSanitizer a sleep lasts a slice at most, and one that the slice ends returns
// as interrupted: the tool runs a signal's handler only at the thread's next intercepted
// call or atomic operation, and the raw system call is neither, so a stop signal that lands
// between the waiter's last look at its words and the sleep is handled once the waiter's
// loop looks again. Elsewhere the deadline is the caller's as it stands.
class SleepSlice {
 public:
  explicit SleepSlice(const timespec* deadline) : deadline_(deadline) {
#if defined(__SANITIZE_THREAD__)
    constexpr long kSliceNs = 100'000'000;
    clock_gettime(CLOCK_MONOTONIC, &sliceEnd_);
    sliceEnd_.tv_nsec += kSliceNs;
    if (sliceEnd_.tv_nsec >= 1'000'000'000) {
      sliceEnd_.tv_nsec -= 1'000'000'000;
      ++sliceEnd_.tv_sec;
    }
    if (deadline == nullptr || deadline->tv_sec > sliceEnd_.tv_sec ||
        (deadline->tv_sec == sliceEnd_.tv_sec && deadline->tv_nsec > sliceEnd_.tv_nsec)) {
      deadline_ = &sliceEnd_;
    }
#endif
  }
  SleepSlice(const SleepSlice&) = delete;
  SleepSlice& operator=(const SleepSlice&) = delete;

  const timespec* Deadline() const { return deadline_; }
  WaitResult Ended(WaitResult result) const {
#if defined(__SANITIZE_THREAD__)
    if (deadline_ == &sliceEnd_ && result == WaitResult::TimedOut) return WaitResult::Interrupted;
#endif
    return result;
  }

 private:
  const timespec* deadline_;
#if defined(__SANITIZE_THREAD__)
  timespec sliceEnd_{};
#endif
};

}  // namespace

WaitResult WaitUntil(const std::atomic<std::uint32_t>& word, Reach reach, std::uint32_t expected,
                     const timespec* deadline) {
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so a retry after
  // EINTR needs no arithmetic and no clock reading.
  const SleepSlice slice(deadline);
  if (Futex(word, reach, FUTEX_WAIT_BITSET, expected, slice.Deadline(), FUTEX_BITSET_MATCH_ANY) ==
      0) {
    return WaitResult::Awoken;
  }
  return slice.Ended(ResultOfErrno());
}

WaitResult WaitUntilAny(std::span<const Watched> words, std::uint32_t expected,
                        const timespec* deadline) {
  // Only the first words.size() entries are passed, so only they are filled in.
  futex_waitv waiters[FUTEX_WAITV_MAX];
  if (words.size() > FUTEX_WAITV_MAX) {
    errno = EINVAL;
    return WaitResult::Failed;
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    waiters[i].val = expected;
    waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i].word);
    waiters[i].flags = FUTEX_32 | PrivacyFlag(words[i].reach);
    waiters[i].__reserved = 0;
  }
  // The deadline is absolute on CLOCK_MONOTONIC, as for the single-word wait.
  const SleepSlice slice(deadline);
  if (syscall(SYS_futex_waitv, waiters, words.size(), 0, slice.Deadline(), CLOCK_MONOTONIC) >= 0) {
    return WaitResult::Awoken;
  }
  return slice.Ended(ResultOfErrno());
}

bool Wake(const std::atomic<std::uint32_t>& word, Reach reach, int count) {
  return Futex(word, reach, FUTEX_WAKE, static_cast<std::uint32_t>(count), nullptr, 0) >= 0;
}

}  // namespace futex

}  // namespace portlink
