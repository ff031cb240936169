// The text of a phase's rate line, without its line end.
#pragma once

#include <string>

namespace portlink {

// The rate with four decimals (an exact half rounds up), right-aligned in 10 characters
// (a wider number is written whole), then " CPS   ".
std::string FormatRateLine(double rate);

}  // namespace portlink
