// The error every part of the program raises: a message text, the last-error code that
// says what failed (ERROR_SUCCESS when no code fits), and where it was raised.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace portlink {

// What a failed call was doing, for an Exception that takes the call's last-error code.
struct FailedCall {
  const char* doing;  // a literal: nothing allocates before the code is read
};

class Exception : public std::exception {
 public:
  // Not inlined, so that the return address it records lies in the code that raised it.
  [[gnu::noinline]] explicit Exception(std::string message, std::uint32_t code = 0);
  // "<doing> (<code>)" with the calling thread's last-error code as it stands now.
  [[gnu::noinline]] explicit Exception(FailedCall call);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // For callers that act on what failed rather than tell it: the C interface's results.
  std::uint32_t Code() const noexcept { return code_; }
  // An address in the code that raised the error, for the error report.
  const void* Origin() const noexcept { return origin_; }

 private:
  std::string message_;
  std::uint32_t code_;
  const void* origin_;
};

// "<message> (<code>)": how every message names a failed call's last-error code, in
// signed decimal.
std::string WithErrorCode(const std::string& message, std::uint32_t code);

}  // namespace portlink
