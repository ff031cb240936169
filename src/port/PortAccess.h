// One access as the link carries it, apart from the record's bytes: a read or a write of
// one register. The host is handed it; a trace keeps it with its times and its answer.
#pragma once

#include <cstdint>

#include "PortRegister.h"

namespace portlink {

// A read or a write of one register, with no value: what a series of accesses is made of.
struct RegisterAccess {
  PortRegister target;
  bool isWrite;
};

struct PortAccess {
  bool isWrite = false;
  std::uint8_t portIndex = 0;   // a PortRegister's index; any byte a program sent
  std::uint8_t writeValue = 0;  // meaningful for writes only
  std::int64_t span = 0;

  constexpr PortRegister Target() const { return PortRegister(portIndex); }

  friend constexpr bool operator==(const PortAccess&, const PortAccess&) = default;
};

}  // namespace portlink
