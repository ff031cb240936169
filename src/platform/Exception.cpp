#include "Exception.h"

Exception::Exception(std::string message)
    : message_(std::move(message)), origin_(__builtin_return_address(0)) {}
