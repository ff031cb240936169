// The object calls as the tests make them: an auto-reset event not signalled, a mapping,
// and what object-helper answers for a call that went well.
#pragma once

#include <string>

#include "WindowsApi.h"

namespace portlink {

// How long a test waits for something that should come at once.
inline constexpr DWORD kTestWaitMs = 10000;

inline HANDLE MakeEvent(const char* name) { return CreateEventA(nullptr, FALSE, FALSE, name); }
inline HANDLE OpenNamedEvent(const char* name) { return OpenEventA(EVENT_ALL_ACCESS, FALSE, name); }
inline HANDLE MakeMapping(const char* name, DWORD size = 12) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
}

// object-helper's answer to a call that succeeded with this last error.
inline std::string Ok(DWORD lastError) { return "ok " + std::to_string(lastError); }

}  // namespace portlink
