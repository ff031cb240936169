// The reference host's three registers.
#pragma once

#include <array>
#include <cstdint>

#include "PortHost.h"

namespace portlink {

// Data and control read back what was last written to them; status has no device behind
// it and always reads the same idle value, whatever is written to it.
class RegisterModel {
 public:
  static constexpr std::uint8_t kIdleStatus = 0x7F;

  std::uint8_t Serve(const PortAccess& access);

 private:
  std::array<std::uint8_t, PortRegister::kCount> registers_{0, kIdleStatus, 0};
};

}  // namespace portlink
