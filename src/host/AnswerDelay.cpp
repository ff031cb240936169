/*
 * Spins on the steady clock up to a deadline without sleeping, for a fixed delay plus a fresh draw
 * from zero to jitterUs, both ends included.
 */
#include "AnswerDelay.h"

namespace portlink {

void BusyFor(std::chrono::nanoseconds work) {
  if (work.count() == 0) return;
  const auto until = std::chrono::steady_clock::now() + work;
  while (std::chrono::steady_clock::now() < until) {}
}

AnswerDelay::AnswerDelay(long delayUs, long jitterUs)
    : delay_(delayUs), jitter_(0, jitterUs), random_(std::random_device{}()) {}

void AnswerDelay::Spend() { BusyFor(delay_ + std::chrono::microseconds(jitter_(random_))); }

}  // namespace portlink
