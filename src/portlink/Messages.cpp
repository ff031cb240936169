// The texts of results. Ours, not the system's message table: the same text on every
// platform, and no buffer to own.
#include "portlink/portlink.h"

namespace {

struct ResultText {
  portlink_result result;
  const char* text;
};

constexpr ResultText kTexts[] = {
    {PORTLINK_OK, "success"},
    {2, "no such object"},
    {3, "the object's folder is missing"},
    {4, "too many open handles"},
    {5, "access denied"},
    {PORTLINK_ERROR_INVALID_HANDLE,
     "invalid handle, or the name is held by an object of another kind"},
    {PORTLINK_ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {31, "a device or system call failed"},
    {PORTLINK_ERROR_INVALID_PARAMETER, "invalid parameter"},
    {PORTLINK_ERROR_BROKEN_PIPE, "the port host stopped"},
    {123, "invalid object name"},
    {161, "invalid object name"},
    {PORTLINK_ERROR_BUSY, "another process has claimed this role on the port link"},
    {183, "the object already exists"},
    {PORTLINK_WAIT_TIMEOUT, "timed out"},
    {487, "invalid address"},
    {PORTLINK_ERROR_CANCELLED, "a stop was requested"},
    {PORTLINK_ERROR_INTERNAL, "internal error"},
    {1392, "the object's file is damaged or not the layer's"},
    {PORTLINK_ERROR_INVALID_STATE, "no access is waiting for an answer, or one still is"},
};

}  // namespace

extern "C" const char* portlink_message(portlink_result result) {
  for (const ResultText& entry : kTexts) {
    if (entry.result == result) return entry.text;
  }
  return "unknown error";
}

extern "C" const char* portlink_version(void) { return PORTLINK_VERSION; }
