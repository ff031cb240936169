// Matchers the same on every platform.
#pragma once

#include <gmock/gmock.h>

#include <regex>
#include <string>

// The whole text matches the ECMAScript regular expression (GoogleTest's own regular
// expressions are POSIX ones on Linux and a much smaller language on Windows).
MATCHER_P(FullyMatches, pattern, "matches /" + std::string(pattern) + "/") {
  return std::regex_match(std::string(arg), std::regex(pattern));
}
