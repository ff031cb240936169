// The port link's objects as both sides name and hold them: two auto-reset events and a
// 12-byte region that holds the PortExchange record, and the link's constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "IPCThrd.h"
#include "PortRegister.h"

namespace portlink {

#pragma pack(push, 1)
// Shared byte for byte with the port host: 12 bytes, little-endian, no gaps.
struct PortExchange {
  std::uint8_t Direction;   // 1 write, 0 read
  std::uint8_t PortIndex;   // a PortRegister's index: 0, 1, 2 for 0x378, 0x379, 0x37A
  std::uint8_t WriteValue;  // written by write accesses only
  std::uint8_t ReadValue;   // the host's answer to a read access
  std::int64_t Span;        // SpanFactor * SpanUnit; its meaning is the host's
};
#pragma pack(pop)
static_assert(sizeof(PortExchange) == 12);
static_assert(offsetof(PortExchange, Span) == 4);
static_assert(std::is_trivially_copyable_v<PortExchange>);

inline constexpr std::uint8_t kDirectionRead = 0;
inline constexpr std::uint8_t kDirectionWrite = 1;

inline constexpr std::uint16_t kDataPort = kDataRegister.Address();
inline constexpr std::uint16_t kStatusPort = kStatusRegister.Address();
inline constexpr std::uint16_t kControlPort = kControlRegister.Address();

inline constexpr const char* kDefaultPortPrefix = "Port1";
inline constexpr const char* kLinkVersion = "SMPort_v1_1_";
inline constexpr const char* kProgramEventSuffix = "Program_enabled";  // set by the host
inline constexpr const char* kHostEventSuffix = "KORVEX_enabled";      // set by the program
inline constexpr const char* kRegionSuffix = "SharedMemory";
inline constexpr std::int32_t kRegionSize = sizeof(PortExchange);

// How long an access waits for the host's answer: long, so that a host started after
// the program is still waited for, but finite.
inline constexpr DWORD kAnswerTimeoutMs = 1000000000;
// How long an access waits before it looks whether a host that claimed its role is still
// there: rare enough to cost nothing, soon enough to report a host that died in seconds.
inline constexpr DWORD kHostCheckIntervalMs = 500;
// How long a host's role may stay unclaimed before the host counts as gone: a host that
// stops and a next one that claims within this time is a handover, not a death.
inline constexpr DWORD kHostGoneAfterMs = 1000;

inline constexpr std::int32_t SpanFactor = 1;
inline constexpr std::int64_t SpanUnit = 1000000;
// What every access of this program sends as its Span.
inline constexpr std::int64_t kSpan = std::int64_t{SpanFactor} * SpanUnit;

// prefix + "SMPort_v1_1_" + suffix.
std::string PortObjectName(const std::string& prefix, const char* suffix);

// Opens the event, or creates it auto-reset and not signalled; nullptr when neither works.
HANDLE OpenOrCreateEvent(const std::string& name);

// The link's three objects, as one side of it holds them.
struct PortObjects {
  THandledObject programEvent;
  THandledObject hostEvent;
  TSharedMem region;
  // The last-error code of the first event that could not be had; ERROR_SUCCESS when
  // both were.
  DWORD eventError = ERROR_SUCCESS;

  bool HasEvents() const { return programEvent.IsValid() && hostEvent.IsValid(); }
};

// Obtains the link's three objects under `prefix`; the region is had even when an event
// was not. A region that cannot be had raises Exception, letting go of the events.
PortObjects CreatePortObjects(const std::string& prefix);

}  // namespace portlink
