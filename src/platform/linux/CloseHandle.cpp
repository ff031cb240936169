/*
 * Deletes the object behind a handle, whose virtual destructor unmaps an event's state.
 */
#include "KernelObject.h"
#include "LastError.h"

namespace portlink {

BOOL CloseHandle(HANDLE handle) {
  KernelObject* object = RemoveHandle(handle);
  if (object == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  delete object;
  return TRUE;
}

}  // namespace portlink
