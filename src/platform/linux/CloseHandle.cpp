#include "KernelObject.h"
#include "LastError.h"

BOOL CloseHandle(HANDLE object) {
  if (object == nullptr || object == INVALID_HANDLE_VALUE ||
      object->tag != KernelObject::kLiveTag) {
    return FailWith(ERROR_INVALID_HANDLE, FALSE);
  }
  delete object;
  return TRUE;
}
