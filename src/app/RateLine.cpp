#include "RateLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace portlink {

namespace {

constexpr int kDecimals = 4;
constexpr std::size_t kFieldWidth = 10;
// The widest rate in fixed notation: a sign, the largest double's integer digits, the
// point, and one decimal more than the line keeps (for the exact-half check).
constexpr std::size_t kMaxDigits =
    1 + (std::numeric_limits<double>::max_exponent10 + 1) + 1 + (kDecimals + 1);

// Four decimals fall on an exact half only for odd multiples of 1/32 (x * 10^4 = k + 1/2
// needs x = (2k + 1) / 20000, which a binary fraction holds only when 625 divides the odd
// numerator): those are the only values where rounding half up and to_chars's rounding
// to even can differ.
bool IsExactHalfAtLastDecimal(double magnitude) {
  const double thirtySeconds = magnitude * 32.0;
  return std::isfinite(thirtySeconds) && std::floor(thirtySeconds) == thirtySeconds &&
         std::fmod(thirtySeconds, 2.0) == 1.0;
}

}  // namespace

std::string FormatRateLine(double rate) {
  const double magnitude = std::fabs(rate);
  char digits[kMaxDigits] = {'-'};
  char* const start = digits + ((std::signbit(rate) && rate != 0.0) ? 1 : 0);
  char* end =
      std::to_chars(start, std::end(digits), magnitude, std::chars_format::fixed, kDecimals).ptr;
  if (IsExactHalfAtLastDecimal(magnitude)) {
    // to_chars takes the even neighbour of an exact half. Written with one more decimal the
    // value ends in "d5"; when d is even that neighbour was the lower one, and half up is
    // d + 1, which never carries.
    char exact[kMaxDigits];
    char* const exactEnd =
        std::to_chars(exact, std::end(exact), magnitude, std::chars_format::fixed, kDecimals + 1)
            .ptr;
    const char lastKept = *(exactEnd - 2);
    if ((lastKept - '0') % 2 == 0) {
      end = std::copy(exact, exactEnd - 1, start);
      *(end - 1) = static_cast<char>(lastKept + 1);
    }
  }
  const auto length = static_cast<std::size_t>(end - digits);
  std::string line;
  if (length < kFieldWidth) line.assign(kFieldWidth - length, ' ');
  line.append(digits, length);
  line.append(" CPS   ");
  return line;
}

}  // namespace portlink
