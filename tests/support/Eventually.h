// Eventually(condition, within, every): looks at `condition` every `every` until it holds
// or `within` has passed, and says whether it held: for a state that another process comes
// to in its own time.
#pragma once

#include <chrono>
#include <thread>

namespace portlink {

template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds within,
                std::chrono::microseconds every = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace portlink
