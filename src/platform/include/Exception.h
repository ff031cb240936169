// The error every part of the program raises: a message text, and where it was raised.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  // Not inlined, so that the return address it records lies in the code that raised it.
  [[gnu::noinline]] explicit Exception(std::string message);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // An address in the code that raised the error, for the error report.
  const void* Origin() const noexcept { return origin_; }

 private:
  std::string message_;
  const void* origin_;
};

// "<message> (<code>)": how every message names a failed call's last-error code, in
// signed decimal.
std::string WithErrorCode(const std::string& message, std::uint32_t code);
// The same with the calling thread's last-error code as it stands now.
std::string WithLastError(const std::string& message);
