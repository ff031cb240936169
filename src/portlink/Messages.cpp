// The texts of results. Ours, not the system's message table: the same text on every
// platform, and no buffer to own.
#include <cstdint>

#include "WindowsApi.h"
#include "portlink/portlink.h"

namespace portlink {
namespace {

struct ResultText {
  portlink_result result;
  const char* text;
};

constexpr ResultText kTexts[] = {
    {PORTLINK_OK, "success"},
    {ERROR_FILE_NOT_FOUND, "no such object"},
    {ERROR_PATH_NOT_FOUND, "the object's folder is missing"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open handles"},
    {ERROR_ACCESS_DENIED,
     "access denied: a file of the link belongs to another user, lets others in, or is no "
     "regular file (Linux: port-link show names it; run both sides as one user, or remove it)"},
    {PORTLINK_ERROR_INVALID_HANDLE,
     "invalid handle, or the name is held by an object of another kind"},
    {PORTLINK_ERROR_NOT_ENOUGH_MEMORY,
     "not enough memory, or no space left for the link's files (Linux: /dev/shm is full)"},
    {ERROR_GEN_FAILURE,
     "a device or system call failed; on opening, the link's files could not be made "
     "(Linux: /dev/shm may be read-only)"},
    {PORTLINK_ERROR_SHARING_VIOLATION, "another process has held the object locked for seconds"},
    {PORTLINK_ERROR_INVALID_PARAMETER, "invalid parameter"},
    {PORTLINK_ERROR_BROKEN_PIPE, "the port host stopped"},
    {ERROR_INVALID_NAME, "invalid object name"},
    {ERROR_BAD_PATHNAME, "invalid object name"},
    {PORTLINK_ERROR_BUSY, "this role on the port link is claimed by another handle or process"},
    {ERROR_ALREADY_EXISTS, "the object already exists"},
    {PORTLINK_WAIT_TIMEOUT, "timed out"},
    {ERROR_INVALID_ADDRESS, "invalid address"},
    {PORTLINK_ERROR_CANCELLED, "a stop was requested"},
    {PORTLINK_ERROR_INTERNAL, "internal error"},
    {ERROR_FILE_CORRUPT, "the object's file is damaged or not the layer's"},
    {PORTLINK_ERROR_INVALID_STATE, "no access is waiting for an answer, or one still is"},
};

}  // namespace

}  // namespace portlink

extern "C" const char* portlink_message(portlink_result result) {
  for (const portlink::ResultText& entry : portlink::kTexts) {
    if (entry.result == result) return entry.text;
  }
  return "unknown error";
}

extern "C" const char* portlink_version(void) { return PORTLINK_VERSION; }

extern "C" std::uint32_t portlink_version_number(void) { return PORTLINK_VERSION_NUMBER; }
