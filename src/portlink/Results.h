// How the C interface turns the C++ side's errors into results.
#pragma once

#include <cstring>
#include <exception>
#include <new>

#include "Exception.h"
#include "WindowsApi.h"
#include "portlink/portlink.h"

namespace portlink {

// The header's numbers are the system's codes, which the C++ side raises.
static_assert(PORTLINK_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE);
static_assert(PORTLINK_ERROR_NOT_ENOUGH_MEMORY == ERROR_NOT_ENOUGH_MEMORY);
static_assert(PORTLINK_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER);
static_assert(PORTLINK_ERROR_BROKEN_PIPE == ERROR_BROKEN_PIPE);
static_assert(PORTLINK_ERROR_BUSY == ERROR_BUSY);
static_assert(PORTLINK_WAIT_TIMEOUT == WAIT_TIMEOUT);
static_assert(PORTLINK_ERROR_CANCELLED == ERROR_CANCELLED);
static_assert(PORTLINK_ERROR_INVALID_STATE == ERROR_INVALID_STATE);
static_assert(PORTLINK_ERROR_FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND);
static_assert(PORTLINK_ERROR_PATH_NOT_FOUND == ERROR_PATH_NOT_FOUND);
static_assert(PORTLINK_ERROR_TOO_MANY_OPEN_FILES == ERROR_TOO_MANY_OPEN_FILES);
static_assert(PORTLINK_ERROR_ACCESS_DENIED == ERROR_ACCESS_DENIED);
static_assert(PORTLINK_ERROR_GEN_FAILURE == ERROR_GEN_FAILURE);
static_assert(PORTLINK_ERROR_SHARING_VIOLATION == ERROR_SHARING_VIOLATION);
static_assert(PORTLINK_ERROR_INVALID_NAME == ERROR_INVALID_NAME);
static_assert(PORTLINK_ERROR_FILE_CORRUPT == ERROR_FILE_CORRUPT);

// The prefix's range as the header states it, the same on every system: the longest
// suffix and the link's version still fit the shortest object name a system takes.
inline portlink_result CheckPrefix(const char* prefix) {
  if (prefix == nullptr || *prefix == '\0') return PORTLINK_ERROR_INVALID_PARAMETER;
  if (std::strlen(prefix) > PORTLINK_MAX_PREFIX) return PORTLINK_ERROR_INVALID_NAME;
  return PORTLINK_OK;
}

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

}  // namespace portlink
