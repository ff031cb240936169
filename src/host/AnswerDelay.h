// Time a host spends on an access before it answers, busy, as a slow device would.
#pragma once

#include <chrono>
#include <random>

namespace portlink {

// Keeps the CPU busy for `work`.
void BusyFor(std::chrono::nanoseconds work);

// A fixed part and a uniformly drawn extra, spent on every access.
class AnswerDelay {
 public:
  AnswerDelay(long delayUs, long jitterUs);
  void Spend();

 private:
  std::chrono::microseconds delay_;
  std::uniform_int_distribution<long> jitter_;
  std::minstd_rand random_;
};

}  // namespace portlink
