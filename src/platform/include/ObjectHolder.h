// Who holds a named object so that nobody else can open it, beyond the calls the system
// has: for the report of an open that failed with ERROR_SHARING_VIOLATION.
#pragma once

#include <string>

#include "WindowsApi.h"

namespace portlink {

// The id of a process that holds the object `name` locked as only its creator should,
// for a moment (docs/linux-objects.md, "Holding, creating and removing"), or 0 when none
// is found (or the system does not tell: Windows, another user's process).
DWORD ExclusiveHolderOf(LPCSTR name);

// The id of a process other than this one that holds the object `name`, or 0 when none is
// found (or the system does not tell: Windows, another user's process).
DWORD OtherHolderOf(LPCSTR name);

// For a report of an open of `name` that failed with `error`: ", held by process N"
// when the object was held too long and the holder is found, else nothing.
inline std::string HolderNote(const std::string& name, DWORD error) {
  if (error != ERROR_SHARING_VIOLATION) return {};
  const DWORD holder = ExclusiveHolderOf(name.c_str());
  return holder == 0 ? std::string() : ", held by process " + std::to_string(holder);
}

}  // namespace portlink
