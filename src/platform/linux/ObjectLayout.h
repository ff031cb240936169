// The bytes of a named object as every process sees them: a header, then the payload.
// Documented for peers in other languages in docs/linux-objects.md; change both together.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace portlink {

// Objects are files "/dev/shm/kobj.<name>".
inline constexpr std::string_view kObjectPathPrefix = "/dev/shm/kobj.";
// NAME_MAX (255) less the file name's prefix "kobj.".
inline constexpr std::size_t kMaxObjectNameLength = 250;

inline std::string ObjectFilePath(std::string_view name) {
  return std::string(kObjectPathPrefix).append(name);
}

inline constexpr std::uint32_t kObjectMagic = 0x4A424F4B;  // "KOBJ", little-endian
inline constexpr std::uint32_t kLayoutVersion = 1;

enum class ObjectKind : std::uint32_t { Event = 1, Mapping = 2 };

inline constexpr std::uint32_t kManualResetFlag = 1;

struct ObjectHeader {
  std::uint32_t magic;
  std::uint32_t version;
  ObjectKind kind;
  std::uint32_t flags;
  std::uint64_t payloadSize;
  std::uint8_t reserved[40];
};
inline constexpr std::size_t kHeaderSize = 64;
static_assert(sizeof(ObjectHeader) == kHeaderSize);
static_assert(std::is_trivially_copyable_v<ObjectHeader>);

inline std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// How many payload bytes a file holds for a payload of `size`: whole pages, since a view
// may cover the payload rounded up to whole pages, as on Windows.
inline std::uint64_t PayloadPages(std::uint64_t size) {
  const std::uint64_t page = PageSize();
  return (size + page - 1) / page * page;
}

// An event's payload. `signalled` is the futex word: 1 signalled, 0 not. `sleepers`
// counts the waiters that may be asleep on it, so that a set nobody waits for makes
// no system call.
struct EventState {
  std::atomic<std::uint32_t> signalled;
  std::atomic<std::uint32_t> sleepers;
};
static_assert(sizeof(EventState) == 8);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace portlink
