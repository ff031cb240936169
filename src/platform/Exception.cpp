#include "Exception.h"

#include "WindowsApi.h"

Exception::Exception(std::string message)
    : message_(std::move(message)), origin_(__builtin_return_address(0)) {}

std::string WithErrorCode(const std::string& message, std::uint32_t code) {
  return message + " (" + std::to_string(static_cast<std::int32_t>(code)) + ")";
}

std::string WithLastError(const std::string& message) {
  const DWORD code = GetLastError();  // before the text's allocations
  return WithErrorCode(message, code);
}
