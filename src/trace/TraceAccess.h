// One access of a trace, as a recording side saw it: when it was asked and answered, what
// it carried and what it was answered.
#pragma once

#include <cstdint>

#include "PortAccess.h"

namespace portlink {

// The access as it came (its index any byte, its writeValue 0 for a read), with its times
// and its answer.
struct TraceAccess : PortAccess {
  std::uint64_t askedNs = 0;     // from the recording's start, monotonic
  std::uint64_t answeredNs = 0;  // the same clock; never before askedNs
  std::uint8_t readValue = 0;    // the answer to a read; 0 for a write

  friend constexpr bool operator==(const TraceAccess&, const TraceAccess&) = default;
};

// The longest a trace may run: a time beyond it is a damaged file, and replaying it at the
// recorded timing would be a wait without end.
inline constexpr std::uint64_t kMaxTraceNs = 7ULL * 24 * 3600 * 1000 * 1000 * 1000;

}  // namespace portlink
