/*
 * Pins down how a 16-bit address and an 8-bit register index convert into each other, with a table
 * of addresses for one way and a round trip over every index.
 */
#include "PortRegister.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace portlink {

namespace {

TEST(PortRegisterTest, AnAddressNamesTheIndexOfItsLowByte) {
  // The index is the low byte less 0x78, wrapping at 256: 0x477 gives 0x77 - 0x78 = 0xFF, and
  // 0x0000 gives 0x88. Indexes 0 to 2 are served, so 0x478 reaches served index 0 without being
  // that register's own address.
  const struct {
    std::uint16_t address;
    std::uint8_t index;
    bool named;       // an index names the address as it stands
    bool served;      // the index is a register a host serves
    bool servedAsIs;  // the address itself is a served register's
  } cases[] = {
      {0x378, 0, true, true, true},        {0x379, 1, true, true, true},
      {0x37A, 2, true, true, true},        {0x37B, 3, true, false, false},
      {0x477, 0xFF, true, false, false},   {0x377, 0xFF, false, false, false},
      {0x478, 0, false, true, false},      {0x047A, 2, false, true, false},
      {0x0000, 0x88, false, false, false}, {0xFFFF, 0x87, false, false, false},
  };
  for (const auto& c : cases) {
    const PortRegister target = PortRegister::OfAddress(c.address);
    EXPECT_EQ(target.Index(), c.index) << std::hex << c.address;
    EXPECT_EQ(PortRegister::IsNamed(c.address), c.named) << std::hex << c.address;
    EXPECT_EQ(target.IsServed(), c.served) << std::hex << c.address;
    EXPECT_EQ(PortRegister::IsServedAddress(c.address), c.servedAsIs) << std::hex << c.address;
  }
}

TEST(PortRegisterTest, EveryIndexHasOneNamedAddressThatLeadsBackToIt) {
  // The counter is wider than the index, since an 8-bit one would wrap from 255 to 0 and never end
  // the loop.
  for (unsigned index = 0; index <= 0xFF; ++index) {
    const PortRegister target(static_cast<std::uint8_t>(index));
    ASSERT_TRUE(PortRegister::IsNamed(target.Address())) << index;
    ASSERT_EQ(PortRegister::OfAddress(target.Address()), target) << index;
  }
  // The round trip alone would also hold with a shifted base, so these fixed addresses anchor it.
  EXPECT_EQ(kDataRegister.Address(), 0x378);
  EXPECT_EQ(kStatusRegister.Address(), 0x379);
  EXPECT_EQ(kControlRegister.Address(), 0x37A);
}

}  // namespace

}  // namespace portlink
