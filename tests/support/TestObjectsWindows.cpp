#include "TestObjects.h"
#include "WindowsApi.h"

namespace portlink {

// Windows keeps no leftovers: an object exists while it is held, and a name held by an
// object of the other kind makes the open fail with ERROR_INVALID_HANDLE.
bool ObjectExists(const std::string& name) {
  if (HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str())) {
    CloseHandle(event);
    return true;
  }
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

long OwnOpenHandles() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<long>(count);
}

void RemoveLeftover(const std::string&) {}

}  // namespace portlink
