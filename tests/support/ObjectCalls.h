// The object calls by name alone, as the tests of names and kinds make them: an
// auto-reset event not signalled, and a 12-byte mapping.
#pragma once

#include "WindowsApi.h"

inline HANDLE MakeEvent(const char* name) { return CreateEventA(nullptr, FALSE, FALSE, name); }
inline HANDLE OpenNamedEvent(const char* name) { return OpenEventA(EVENT_ALL_ACCESS, FALSE, name); }
inline HANDLE MakeMapping(const char* name) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 12, name);
}
