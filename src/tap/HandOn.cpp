#include "HandOn.h"

#include "RegisterModel.h"

namespace portlink {

std::uint8_t HandOn(PortLink& onward, const PortAccess& access) {
  // The model answers a register it does not have the same whatever came before.
  if (!access.Target().IsServed()) return RegisterModel().Serve(access);
  const std::uint16_t address = access.Target().Address();
  onward.SendSpan(access.span);
  if (access.isWrite) {
    onward.Write(address, access.writeValue);
    return 0;
  }
  return onward.Read(address);
}

}  // namespace portlink
