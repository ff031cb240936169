/*
 * Converts steady clock intervals to fractional seconds: 1500 ms gives 1.5.
 */
#include "SystemPlus.h"

namespace portlink {

double ElapsedSeconds(std::chrono::steady_clock::duration interval) {
  return std::chrono::duration<double>(interval).count();
}

}  // namespace portlink
