#include "RegisterModel.h"

namespace portlink {

namespace {
constexpr std::uint8_t kStatusIndex = 1;
}

std::uint8_t RegisterModel::Serve(const PortAccess& access) {
  if (access.portIndex >= registers_.size()) return 0;
  if (access.isWrite && access.portIndex != kStatusIndex) {
    registers_[access.portIndex] = access.writeValue;
  }
  return registers_[access.portIndex];
}

}  // namespace portlink
