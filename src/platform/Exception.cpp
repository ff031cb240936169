/*
 * Records what failed and where, as text, code and return address.
 */
#include "Exception.h"

#include "WindowsApi.h"

namespace portlink {

Exception::Exception(std::string message, std::uint32_t code)
    : message_(std::move(message)), code_(code), origin_(__builtin_return_address(0)) {}

Exception::Exception(FailedCall call)
    : code_(GetLastError()), origin_(__builtin_return_address(0)) {
  // Set in the body because message_ is declared before code_: an initialiser here would read
  // code_ before it was set.
  message_ = WithErrorCode(call.doing, code_);
}

std::string WithErrorCode(const std::string& message, std::uint32_t code) {
  return message + " (" + std::to_string(static_cast<std::int32_t>(code)) + ")";
}

}  // namespace portlink
