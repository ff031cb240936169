// The calling thread's last-error code, and the one place where errno turns into it.
#pragma once

#include <cerrno>

#include "WindowsApi.h"

namespace portlink {

// The last-error code that stands for `errnoValue`.
DWORD ErrorFromErrno(int errnoValue);

// Set the last error and hand back the call's failure value, so a call fails in one line.
template <typename T>
T FailWith(DWORD error, T failed) {
  SetLastError(error);
  return failed;
}

template <typename T>
T FailWithErrno(T failed) {
  return FailWith(ErrorFromErrno(errno), failed);
}

}  // namespace portlink
