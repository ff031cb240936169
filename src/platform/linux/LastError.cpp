/*
 * Holds one last-error code per thread, so a failure on one thread never overwrites another's, and
 * folds errno values into the Windows codes callers test.
 */
#include "LastError.h"

#include <cerrno>

namespace portlink {

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

DWORD ErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case ELOOP:   // a symbolic link stands at the name
    case EISDIR:  // a directory stands at the name
      return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM:
    case ENOSPC: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    // Several errno values share one code, so the original errno cannot be recovered from it;
    // unlisted ones end up here.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace portlink
