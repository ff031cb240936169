#include "HandOn.h"

#include "RegisterModel.h"

namespace portlink {

namespace {
constexpr std::uint8_t kRegisterCount = 3;
}

std::uint8_t HandOn(PortLink& onward, const PortAccess& access) {
  // The model answers a register it does not have the same whatever came before.
  if (access.portIndex >= kRegisterCount) return RegisterModel().Serve(access);
  const auto address = static_cast<std::uint16_t>(kDataPort + access.portIndex);
  onward.SendSpan(access.span);
  if (access.isWrite) {
    onward.Write(address, access.writeValue);
    return 0;
  }
  return onward.Read(address);
}

}  // namespace portlink
