#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "TestObjects.h"

namespace {

using SharedMemTest = NamedObjectTest;

TEST_F(SharedMemTest, NewRegionIsAllZero) {
  TSharedMem region(Name("region"), 12);
  const auto* bytes = static_cast<const std::uint8_t*>(region.FileView());
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(std::all_of(bytes, bytes + 12, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(region.Size(), 12);
}

TEST_F(SharedMemTest, RegionOfAnotherProcessShowsTheSameBytes) {
  const std::string name = Name("region");
  ChildProcess peer({kObjectHelper});
  ASSERT_EQ(peer.Ask("create-mapping " + name + " 12"), "ok 0");
  ASSERT_EQ(peer.Ask("poke " + name + " 0 17"), "17");

  auto region = std::make_unique<TSharedMem>(name, 12);
  auto* bytes = static_cast<std::uint8_t*>(region->FileView());
  EXPECT_EQ(bytes[0], 17);  // existing contents stay
  bytes[11] = 200;
  EXPECT_EQ(peer.Ask("peek " + name + " 11"), "200");

  region.reset();
  EXPECT_EQ(peer.Ask("peek " + name + " 11"), "200");
}

TEST_F(SharedMemTest, FailedConstructionRaisesOneErrorAndHoldsNothing) {
  const std::string takenByEvent = Name("event");
  ChildProcess holder({kObjectHelper});
  ASSERT_EQ(holder.Ask("create-event " + takenByEvent), "ok 0");

  const long handlesBefore = OwnOpenHandles();
  try {
    TSharedMem region(takenByEvent, 12);
    ADD_FAILURE() << "created";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Error creating shared memory " + takenByEvent + " (6)");
  }
  EXPECT_EQ(OwnOpenHandles(), handlesBefore);
}

}  // namespace
