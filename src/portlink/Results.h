// How the C interface turns the C++ side's errors into results.
#pragma once

#include <exception>
#include <new>

#include "Exception.h"
#include "WindowsApi.h"
#include "portlink/portlink.h"

// The header's numbers are the system's codes, which the C++ side raises.
static_assert(PORTLINK_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE);
static_assert(PORTLINK_ERROR_NOT_ENOUGH_MEMORY == ERROR_NOT_ENOUGH_MEMORY);
static_assert(PORTLINK_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER);
static_assert(PORTLINK_ERROR_BROKEN_PIPE == ERROR_BROKEN_PIPE);
static_assert(PORTLINK_ERROR_BUSY == ERROR_BUSY);
static_assert(PORTLINK_WAIT_TIMEOUT == WAIT_TIMEOUT);
static_assert(PORTLINK_ERROR_CANCELLED == ERROR_CANCELLED);
static_assert(PORTLINK_ERROR_INVALID_STATE == ERROR_INVALID_STATE);

// Runs `work`, which returns a result; an error it raises becomes that error's code.
template <typename Work>
portlink_result Guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (const Exception& error) {
    return error.Code() != PORTLINK_OK ? error.Code() : PORTLINK_ERROR_INTERNAL;
  } catch (const std::bad_alloc&) {
    return PORTLINK_ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return PORTLINK_ERROR_INTERNAL;
  }
}
