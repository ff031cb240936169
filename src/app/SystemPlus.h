// Conversions of clock readings.
#pragma once

#include <chrono>

// An interval of the steady clock in seconds, with its fraction.
double ElapsedSeconds(std::chrono::steady_clock::duration interval);
