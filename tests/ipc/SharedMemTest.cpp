/*
 * Tests the shared memory wrapper from creation to release, both inside this process and against a
 * helper process told by text commands to create, write and read the same named region. Where a
 * test is about ownership, it looks from outside the wrapper: at the count of open handles, at
 * whether a name still exists, or at what the peer still reads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "ObjectCalls.h"
#include "TestObjects.h"

namespace portlink {

namespace {

using ::testing::ThrowsMessage;
using SharedMemTest = NamedObjectTest;

TEST_F(SharedMemTest, NewRegionIsAllZero) {
  TSharedMem region(Name("region"), 12);
  const auto* bytes = static_cast<const std::uint8_t*>(region.FileView());
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(std::all_of(bytes, bytes + 12, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SharedMemTest, RegionOfAnotherProcessShowsTheSameBytes) {
  const std::string name = Name("region");
  ChildProcess peer({kObjectHelper});
  ASSERT_EQ(peer.Ask("create-mapping " + name + " 12"), Ok(ERROR_SUCCESS));
  ASSERT_EQ(peer.Ask("poke " + name + " 0 17"), "17");

  auto region = std::make_unique<TSharedMem>(name, 12);
  auto* bytes = static_cast<std::uint8_t*>(region->FileView());
  EXPECT_EQ(bytes[0], 17);  // existing contents stay
  bytes[11] = 200;
  EXPECT_EQ(peer.Ask("peek " + name + " 11"), "200");

  region.reset();
  // The peer's own handle and view keep the region alive after this process has let go.
  EXPECT_EQ(peer.Ask("peek " + name + " 11"), "200");
}

TEST_F(SharedMemTest, FailedConstructionRaisesOneErrorAndHoldsNothing) {
  const std::string takenByEvent = Name("event");
  ChildProcess holder({kObjectHelper});
  // Events and mappings share one namespace, so a name held by an event cannot become a mapping:
  // the call fails with ERROR_INVALID_HANDLE.
  ASSERT_EQ(holder.Ask("create-event " + takenByEvent), Ok(ERROR_SUCCESS));

  // Counted after the helper has started, so that the pipes to it do not show up as a leak.
  const long handlesBefore = OwnOpenHandles();
  EXPECT_THAT([&] { TSharedMem region(takenByEvent, 12); },
              ThrowsMessage<Exception>(testing::StrEq(WithErrorCode(
                  "Error creating shared memory " + takenByEvent, ERROR_INVALID_HANDLE))));
  EXPECT_EQ(OwnOpenHandles(), handlesBefore);
}

TEST_F(SharedMemTest, MovedRegionKeepsItsViewAndLetsGoOnce) {
  const std::string name = Name("region");
  TSharedMem first(name, 12);
  static_cast<std::uint8_t*>(first.FileView())[0] = 9;
  TSharedMem moved(std::move(first));
  // Looked at after the move on purpose: a moved-from region owns nothing.
  // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_EQ(first.FileView(), nullptr);
  EXPECT_FALSE(first.IsValid());
  // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_EQ(static_cast<std::uint8_t*>(moved.FileView())[0], 9);

  const std::string otherName = Name("other");
  TSharedMem other(otherName, 12);
  // Assigning over a region that holds something must close the old one first-hand, as nothing
  // else refers to it any more.
  other = std::move(moved);
  EXPECT_FALSE(ObjectExists(otherName));  // its own region was let go of
  EXPECT_EQ(static_cast<std::uint8_t*>(other.FileView())[0], 9);
  EXPECT_EQ(other.Name(), name);
  // Release hands the handle to the caller, so the test has to close it, and CloseHandle
  // succeeding shows it was still open.
  const HANDLE released = other.Release();
  EXPECT_NE(released, nullptr);
  EXPECT_TRUE(CloseHandle(released));
}

}  // namespace

}  // namespace portlink
