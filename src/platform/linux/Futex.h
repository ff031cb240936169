// A futex word shared between processes: the three calls an event needs, no policy.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <span>

namespace portlink {

namespace futex {

enum class WaitResult { Awoken, ValueChanged, Interrupted, TimedOut, Failed };

// Sleeps while `word` holds `expected`, until woken or until `deadline` on
// CLOCK_MONOTONIC passes (nullptr: no deadline).
WaitResult WaitUntil(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                     const timespec* deadline);

// Sleeps while every word of `words` holds `expected`, until one of them is woken or
// `deadline` passes: the stop channel of a waiter that also sleeps on its work. Awoken
// does not say which word: the caller looks at them all again.
WaitResult WaitUntilAny(std::span<const std::atomic<std::uint32_t>* const> words,
                        std::uint32_t expected, const timespec* deadline);

// Wakes up to `count` sleepers of `word`; false when the call failed.
bool Wake(const std::atomic<std::uint32_t>& word, int count);

}  // namespace futex

}  // namespace portlink
