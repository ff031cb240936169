// Conversions of clock readings.
#pragma once

#include <chrono>

namespace portlink {

// An interval of the steady clock in seconds, with its fraction.
double ElapsedSeconds(std::chrono::steady_clock::duration interval);

}  // namespace portlink
