// A register of the port, named two ways: programs name it by its address, the record and
// traces by its index, the offset of that address from the first register's. Every
// conversion between the two goes through here.
#pragma once

#include <cstdint>

namespace portlink {

class PortRegister {
 public:
  // Data's address; status and control follow it.
  static constexpr std::uint16_t kFirstAddress = 0x378;
  // Data, status and control: the registers a host serves.
  static constexpr std::uint8_t kCount = 3;
  // The highest address an index byte names.
  static constexpr std::uint16_t kLastNamedAddress = kFirstAddress + 0xFF;

  // Data, as a zero-filled record names it.
  constexpr PortRegister() = default;
  constexpr explicit PortRegister(std::uint8_t index) : index_(index) {}

  // The register the record names for `address`: the low byte of its offset, so that only
  // the address's low byte counts (0x478 is data again, 0x377 index 255).
  static constexpr PortRegister OfAddress(std::uint16_t address) {
    return PortRegister(static_cast<std::uint8_t>(address - kFirstAddress));
  }
  // Whether `address` is one that an index names as it stands, with no wrap.
  static constexpr bool IsNamed(std::uint16_t address) {
    return address >= kFirstAddress && address <= kLastNamedAddress;
  }
  // Whether `address` is a served register's as it stands, with no wrap.
  static constexpr bool IsServedAddress(std::uint16_t address) {
    return IsNamed(address) && OfAddress(address).IsServed();
  }

  constexpr std::uint8_t Index() const { return index_; }
  constexpr std::uint16_t Address() const {
    return static_cast<std::uint16_t>(kFirstAddress + index_);
  }
  // Whether a host serves it; a program that fills the record itself can send any index.
  constexpr bool IsServed() const { return index_ < kCount; }

  friend constexpr bool operator==(PortRegister, PortRegister) = default;

 private:
  std::uint8_t index_ = 0;
};

inline constexpr PortRegister kDataRegister(0);
inline constexpr PortRegister kStatusRegister(1);
inline constexpr PortRegister kControlRegister(2);

}  // namespace portlink
