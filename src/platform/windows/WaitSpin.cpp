#include "WaitSpin.h"

namespace portlink {

BOOL SetEventWaitsSpin(HANDLE event, BOOL) {
  // The system's waits sleep at once: there is nothing to turn off.
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace portlink
