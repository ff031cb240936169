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

BOOL SetEventWaiterLeavesSharedCpu(HANDLE event, BOOL) {
  // The system's waits never spin, so none is lost to a peer.
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace portlink
