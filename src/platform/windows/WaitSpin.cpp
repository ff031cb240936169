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

DWORD EventWaiterMoves(HANDLE event) {
  // No waiter moves itself here.
  if (event == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

BOOL SetEventSpinsAfterPeerMoves(HANDLE event, HANDLE) {
  // The system's waits do not spin.
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace portlink
