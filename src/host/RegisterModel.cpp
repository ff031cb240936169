/*
 * Answers an access from a byte array, checking the target first because portIndex subscripts it
 * directly.
 */
#include "RegisterModel.h"

namespace portlink {

std::uint8_t RegisterModel::Serve(const PortAccess& access) {
  if (!access.Target().IsServed()) return 0;
  if (access.isWrite && access.Target() != kStatusRegister) {
    registers_[access.portIndex] = access.writeValue;
  }
  return registers_[access.portIndex];
}

}  // namespace portlink
