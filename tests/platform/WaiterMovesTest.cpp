// A waiter that leaves the CPU it shares with its peer says so in the event, for the peer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "TestObjects.h"
#include "WaitSpin.h"
#include "WindowsApi.h"

namespace portlink {

using ::testing::Optional;
using ::testing::StartsWith;

namespace {

using WaiterMovesTest = NamedObjectTest;

// A waiter's first signal brings a check; a check whose spin sees no signal moves it.
void TakeFirstSignalThenCheckInVain(HANDLE event) {
  ASSERT_TRUE(SetEvent(event));
  ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
}

TEST_F(WaiterMovesTest, AMoveIsCountedWhereThePeersProcessSeesIt) {
  const std::string name = Name("event");
  THandledObject event(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  ChildProcess peer({kObjectHelper});
  ASSERT_THAT(peer.Ask("open-event " + name), Optional(StartsWith("ok")));
  ASSERT_THAT(peer.Ask("moves " + name), Optional(std::string("0")));

  ASSERT_TRUE(SetEventWaiterLeavesSharedCpu(event.Handle(), TRUE));
  TakeFirstSignalThenCheckInVain(event.Handle());
  EXPECT_EQ(EventWaiterMoves(event.Handle()), 1U);
  EXPECT_THAT(peer.Ask("moves " + name), Optional(std::string("1")));
  // The check came once, with the first signal: later waits that miss do not move.
  TakeFirstSignalThenCheckInVain(event.Handle());
  EXPECT_THAT(peer.Ask("moves " + name), Optional(std::string("1")));
}

TEST_F(WaiterMovesTest, AWaiterNotToldToLeaveItsCpuNeverMoves) {
  const std::string name = Name("event");
  THandledObject event(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  TakeFirstSignalThenCheckInVain(event.Handle());
  TakeFirstSignalThenCheckInVain(event.Handle());
  EXPECT_EQ(EventWaiterMoves(event.Handle()), 0U);
}

TEST_F(WaiterMovesTest, CallsOnAHandleThatIsNoEventsFailAsTheLayersCallsDo) {
  const std::string name = Name("mapping");
  TSharedMem mapping(name, 16);
  THandledObject event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  for (HANDLE handle : {HANDLE{nullptr}, mapping.Handle()}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(EventWaiterMoves(handle), 0U);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEventSpinsAfterPeerMoves(handle, event.Handle()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A peer that is no event is refused too; none at all is allowed.
  EXPECT_FALSE(SetEventSpinsAfterPeerMoves(event.Handle(), mapping.Handle()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(SetEventSpinsAfterPeerMoves(event.Handle(), nullptr));
}

}  // namespace

}  // namespace portlink
