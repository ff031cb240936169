// One access of a trace, as a recording side saw it: when it was asked and answered, what
// it carried and what it was answered.
#pragma once

#include <cstdint>

namespace portlink {

struct TraceAccess {
  std::uint64_t askedNs = 0;     // from the recording's start, monotonic
  std::uint64_t answeredNs = 0;  // the same clock; never before askedNs
  bool isWrite = false;
  std::uint8_t portIndex = 0;   // 0, 1, 2 for 0x378, 0x379, 0x37A; others as they came
  std::uint8_t writeValue = 0;  // what a write wrote; 0 for a read
  std::uint8_t readValue = 0;   // the answer to a read; 0 for a write
  std::int64_t span = 0;
};

// The first register's address: a port index is an offset from it.
inline constexpr std::uint16_t kTraceBaseAddress = 0x378;

// The longest a trace may run: a time beyond it is a damaged file, and replaying it at the
// recorded timing would be a wait without end.
inline constexpr std::uint64_t kMaxTraceNs = 7ULL * 24 * 3600 * 1000 * 1000 * 1000;

}  // namespace portlink
