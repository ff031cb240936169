// A futex word of this process or shared between processes: the three calls an event needs, no
// policy.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <span>

namespace portlink {

namespace futex {

enum class WaitResult { Awoken, ValueChanged, Interrupted, TimedOut, Failed };

// Who may wait on or wake a word: only this process (the word lies in memory no other
// process maps), or any process that maps it. The kernel keys a word of this process by
// its address alone, with no look-up of the page behind it; a wait and a wake meet only
// when both say the same.
enum class Reach { ThisProcess, Shared };

// A word a wait sleeps on.
struct Watched {
  const std::atomic<std::uint32_t>* word;
  Reach reach;
};

// Sleeps while `word` holds `expected`, until woken or until `deadline` on
// CLOCK_MONOTONIC passes (nullptr: no deadline).
WaitResult WaitUntil(const std::atomic<std::uint32_t>& word, Reach reach, std::uint32_t expected,
                     const timespec* deadline);

// Sleeps while every word of `words` holds `expected`, until one of them is woken or
// `deadline` passes: the stop channel of a waiter that also sleeps on its work. Awoken
// does not say which word: the caller looks at them all again.
WaitResult WaitUntilAny(std::span<const Watched> words, std::uint32_t expected,
                        const timespec* deadline);

// Wakes up to `count` sleepers of `word`; false when the call failed.
bool Wake(const std::atomic<std::uint32_t>& word, Reach reach, int count);

}  // namespace futex

}  // namespace portlink
