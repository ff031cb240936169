// Names and handles of the wrong kind of object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "ObjectCalls.h"
#include "TestObjects.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

using ObjectKindsTest = NamedObjectTest;

// The helper process holds both objects, so this process meets them by name alone. Events and
// mappings share one set of names: finding the other kind there gives null and
// ERROR_INVALID_HANDLE, not a handle with ERROR_ALREADY_EXISTS.
TEST_F(ObjectKindsTest, NameHeldByAnObjectOfAnotherKindIsRefused) {
  const std::string event = Name("event");
  const std::string mapping = Name("mapping");
  ChildProcess holder({kObjectHelper});
  ASSERT_EQ(holder.Ask("create-event " + event), Ok(ERROR_SUCCESS));
  ASSERT_EQ(holder.Ask("create-mapping " + mapping + " 12"), Ok(ERROR_SUCCESS));

  // MakeMapping also takes a size, which a pointer to a function of one argument cannot leave out,
  // hence its lambda.
  const struct {
    const char* what;
    HANDLE (*call)(const char*);
    const std::string& name;
  } clashes[] = {
      {"mapping over an event", [](const char* name) { return MakeMapping(name); }, event},
      {"event over a mapping", MakeEvent, mapping},
      {"opening a mapping as an event", OpenNamedEvent, mapping}};
  for (const auto& clash : clashes) {
    EXPECT_EQ(clash.call(clash.name.c_str()), nullptr) << clash.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << clash.what;
  }
  EXPECT_EQ(holder.Ask("wait " + event + " 0"), "timeout");  // the event itself is untouched
}

TEST_F(ObjectKindsTest, HandlesOfTheWrongKindAreRefused) {
  THandledObject event(MakeEvent(Name("event").c_str()));
  THandledObject mapping(MakeMapping(Name("mapping").c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  ASSERT_NE(mapping.Handle(), nullptr);

  // This refusal stays out of the table below because its code differs: ERROR_ACCESS_DENIED, where
  // those share ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForSingleObject(mapping.Handle(), 0), WAIT_FAILED);  // a mapping is no waitable
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  const std::pair<const char*, std::function<bool()>> refusals[] = {
      {"SetEvent on a mapping", [&] { return SetEvent(mapping.Handle()) == FALSE; }},
      {"SetEvent on no handle", [] { return SetEvent(nullptr) == FALSE; }},
      {"wait on no handle", [] { return WaitForSingleObject(nullptr, 0) == WAIT_FAILED; }},
      {"view of an event",
       [&] { return MapViewOfFile(event.Handle(), FILE_MAP_WRITE, 0, 0, 0) == nullptr; }},
      {"closing no handle", [] { return CloseHandle(nullptr) == FALSE; }},
  };
  for (const auto& [what, refused] : refusals) {
    // Cleared before the call, so that the same code left by the refusal before cannot pass for
    // this one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_TRUE(refused()) << what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << what;
  }
  // A local's address is good memory that MapViewOfFile never returned, so the refusal is about
  // the address, with a code of its own.
  int notAView = 0;
  EXPECT_EQ(UnmapViewOfFile(&notAView), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

}  // namespace

}  // namespace portlink
