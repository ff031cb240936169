/*
 * Checks when a named event or mapping comes into being, how it is shared and when it is gone,
 * between this process and helper processes driven by text commands. The last error after a
 * successful create tells a fresh object (ERROR_SUCCESS) from one that was opened
 * (ERROR_ALREADY_EXISTS), so the tests read it before they wait on the object or map a view. An
 * object lasts as long as some holder does: after a last close, two closes at once or the death of
 * its holders, the name must lead to nothing old.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "ObjectCalls.h"
#include "TestObjects.h"
#include "WindowsApi.h"

namespace portlink {

using ::testing::Optional;
using ::testing::StartsWith;

namespace {

using ObjectLifetimeTest = NamedObjectTest;

// Maps the whole object, which a length of 0 asks for, and unmaps it at the end of the scope.
// Declared after the THandledObject it views, it is destroyed first, so the view goes before the
// handle.
struct View {
  explicit View(HANDLE mapping)
      : bytes(static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0))) {}
  ~View() {
    if (bytes != nullptr) UnmapViewOfFile(bytes);
  }
  std::uint8_t* const bytes;
};

// The second check makes sure that a failed open leaves nothing behind under the name.
TEST_F(ObjectLifetimeTest, OpeningAMissingEventFailsWithFileNotFound) {
  const std::string name = Name("event");
  EXPECT_EQ(OpenNamedEvent(name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(ObjectExists(name));
}

// The signal set here and seen by the peer proves that both handles reach one event, not two that
// share a name.
TEST_F(ObjectLifetimeTest, EventCreatedByAnotherProcessIsOpenedAndShared) {
  const std::string name = Name("event");
  ChildProcess peer({kObjectHelper});
  ASSERT_EQ(peer.Ask("create-event " + name), Ok(ERROR_SUCCESS));

  THandledObject event(MakeEvent(name.c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(SetEvent(event.Handle()));
  EXPECT_EQ(peer.Ask("wait " + name + " 0"), "signalled");
}

TEST_F(ObjectLifetimeTest, EventCreatedHereIsOpenedByAnotherProcess) {
  const std::string name = Name("event");
  THandledObject event(MakeEvent(name.c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  ChildProcess peer({kObjectHelper});
  ASSERT_EQ(peer.Ask("create-event " + name), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_THAT(peer.Ask("set " + name), Optional(StartsWith("ok")));
  // A timeout of 0 only looks, without waiting; that is enough because the peer's answer to "set"
  // has already come back.
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_OBJECT_0);
}

TEST_F(ObjectLifetimeTest, MappingIsSharedBothWaysAndKeepsItsSize) {
  const std::string name = Name("mapping");
  ChildProcess peer({kObjectHelper});
  ASSERT_EQ(peer.Ask("create-mapping " + name + " 12"), Ok(ERROR_SUCCESS));
  ASSERT_EQ(peer.Ask("poke " + name + " 3 165"), "165");

  // A larger size opens the existing mapping as it is.
  THandledObject mapping(MakeMapping(name.c_str(), 4096));
  ASSERT_NE(mapping.Handle(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  View view(mapping.Handle());
  ASSERT_NE(view.bytes, nullptr);
  EXPECT_EQ(view.bytes[3], 165);
  // Offset 11 is the last of the 12 bytes the peer asked for.
  view.bytes[11] = 7;
  EXPECT_EQ(peer.Ask("peek " + name + " 11"), "7");

  // A view may cover the mapping's size rounded up to a whole page, and no more.
  void* wholePage = MapViewOfFile(mapping.Handle(), FILE_MAP_WRITE, 0, 0, 4096);
  EXPECT_NE(wholePage, nullptr);
  UnmapViewOfFile(wholePage);
  // With pages of 4096 bytes the 12 bytes round up to 4096, so 4097 asks for one byte too many.
  EXPECT_EQ(MapViewOfFile(mapping.Handle(), FILE_MAP_WRITE, 0, 0, 4097), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(ObjectLifetimeTest, ObjectLivesWhileAnyProcessHoldsIt) {
  const std::string name = Name("mapping");
  ChildProcess peer({kObjectHelper});
  ASSERT_EQ(peer.Ask("create-mapping " + name + " 12"), Ok(ERROR_SUCCESS));
  {
    THandledObject mapping(MakeMapping(name.c_str(), 12));
    View view(mapping.Handle());
    view.bytes[0] = 42;
  }
  // This process's view and handle ended with the scope above, so the peer's hold alone keeps the
  // 42.
  EXPECT_EQ(peer.Ask("peek " + name + " 0"), "42");

  // Now the peer's close is the last one and must take the object away; the mapping made next
  // under the same name is a new one, with 0 where 42 was.
  ASSERT_EQ(peer.Ask("close " + name), "ok");
  EXPECT_FALSE(ObjectExists(name));
  THandledObject fresh(MakeMapping(name.c_str(), 12));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  View view(fresh.Handle());
  EXPECT_EQ(view.bytes[0], 0);
}

// Two holders letting go at the same moment: one of them finds it was the last, whichever
// order their looks come in. A process that holds an object twice (a host and a program of
// libportlink in one process) is two holders of it.
TEST_F(ObjectLifetimeTest, TwoHoldersLettingGoAtOnceLeaveNoObjectBehind) {
  // A single round may miss the overlap of the two closes, so the race is run many times, with the
  // name checked after both threads are done.
  for (int round = 0; round < 300; ++round) {
    const std::string name = Name("event");
    HANDLE first = MakeEvent(name.c_str());
    HANDLE second = OpenNamedEvent(name.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::atomic<int> ready{0};
    // Each thread counts itself in and spins until both have arrived, so the closes start as close
    // together as possible.
    const auto closeAtOnce = [&ready](HANDLE handle) {
      ready.fetch_add(1);
      while (ready.load() < 2) {}
      CloseHandle(handle);
    };
    std::thread other(closeAtOnce, second);
    closeAtOnce(first);
    other.join();
    ASSERT_FALSE(ObjectExists(name)) << "round " << round;
  }
}

// A killed process runs no clean-up of its own, so whatever it leaves under the name must be
// recognised as held by nobody when the next process comes.
TEST_F(ObjectLifetimeTest, EveryHolderKilledLeavesNoObjectBehind) {
  const std::string event = Name("event");
  const std::string region = Name("mapping");
  ChildProcess first({kObjectHelper});
  ChildProcess second({kObjectHelper});
  for (ChildProcess* holder : {&first, &second}) {
    // The first helper creates the objects and the second opens them, so the error codes in their
    // answers differ and only the "ok" is compared.
    ASSERT_THAT(holder->Ask("create-event " + event + " set"), Optional(StartsWith("ok")));
    ASSERT_THAT(holder->Ask("create-mapping " + region + " 12"), Optional(StartsWith("ok")));
    ASSERT_EQ(holder->Ask("poke " + region + " 5 99"), "99");
  }
  for (ChildProcess* holder : {&first, &second}) {
    holder->Stop(StopBy::Kill);
    // Waiting for both to end matters: until a killed process is gone, its hold may still stand
    // and the open below could succeed.
    ASSERT_EQ(holder->Wait(), ChildProcess::StatusWhenEndedBy(StopBy::Kill));
  }

  EXPECT_EQ(OpenNamedEvent(event.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  THandledObject freshEvent(MakeEvent(event.c_str()));
  ASSERT_NE(freshEvent.Handle(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Not signalled, and byte 5 below is 0 rather than 99: the state of the dead holders is not
  // carried over.
  EXPECT_EQ(WaitForSingleObject(freshEvent.Handle(), 0), WAIT_TIMEOUT);

  THandledObject freshMapping(MakeMapping(region.c_str(), 12));
  ASSERT_NE(freshMapping.Handle(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  View view(freshMapping.Handle());
  EXPECT_EQ(view.bytes[5], 0);
}

}  // namespace

}  // namespace portlink
