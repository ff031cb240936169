// Matchers the same on every platform.
#pragma once

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace portlink {

// The whole text matches the ECMAScript regular expression (GoogleTest's own regular
// expressions are POSIX ones on Linux and a much smaller language on Windows).
MATCHER_P(FullyMatches, pattern, "matches /" + std::string(pattern) + "/") {
  return std::regex_match(std::string(arg), std::regex(pattern));
}

// `text` as a regular expression that matches just it.
inline std::string Literally(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The top-level error report of `program` for an error of class `errorClass`, whose
// message part reads `message` (the report's closing period included), raised at an
// address that `address` matches.
inline auto IsUnhandledErrorReport(const std::string& program, const std::string& errorClass,
                                   const std::string& message,
                                   const std::string& address = "[0-9A-F]{8}") {
  return FullyMatches("Exception " + Literally(errorClass) + " in module " + Literally(program) +
                      R"((\.exe)? at )" + address + R"(\.)" + "\n" + Literally(message) + "\r\n");
}

}  // namespace portlink
