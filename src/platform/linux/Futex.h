// A futex word shared between processes: the three calls an event needs, no policy.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace futex {

enum class WaitResult { Awoken, ValueChanged, Interrupted, TimedOut, Failed };

// Sleeps while `word` holds `expected`, until woken or until `deadline` on
// CLOCK_MONOTONIC passes (nullptr: no deadline).
WaitResult WaitUntil(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                     const timespec* deadline);

// Wakes up to `count` sleepers of `word`; false when the call failed.
bool Wake(const std::atomic<std::uint32_t>& word, int count);

}  // namespace futex
