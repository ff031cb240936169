#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "TestObjects.h"
#include "WindowsApi.h"

namespace {

using ObjectNamesTest = NamedObjectTest;

HANDLE CreateEvent(const char* name) { return CreateEventA(nullptr, FALSE, FALSE, name); }
HANDLE OpenEvent(const char* name) { return OpenEventA(EVENT_ALL_ACCESS, FALSE, name); }
HANDLE CreateMapping(const char* name) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 12, name);
}

struct NamedCall {
  const char* what;
  HANDLE (*call)(const char* name);
};
constexpr NamedCall kNamedCalls[] = {
    {"CreateEventA", CreateEvent}, {"OpenEventA", OpenEvent}, {"CreateFileMappingA", CreateMapping}};

TEST_F(ObjectNamesTest, NamesThatLeaveTheNamespaceAreRefused) {
  const std::string tooLong(251, 'n');
  const std::string escaping = "../" + UniqueName("escape");
  for (const NamedCall& named : kNamedCalls) {
    for (const std::string& name : {std::string(), std::string("a/b"), escaping, tooLong}) {
      SetLastError(ERROR_SUCCESS);
      EXPECT_EQ(named.call(name.c_str()), nullptr) << named.what << " '" << name << "'";
      EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << named.what << " '" << name << "'";
    }
    EXPECT_EQ(named.call(nullptr), nullptr) << named.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << named.what;
  }
}

TEST_F(ObjectNamesTest, LongestNameIsAccepted) {
  std::string name = UniqueName("long");
  name.append(250 - name.size(), 'n');
  Track(name);
  THandledObject event(CreateEvent(name.c_str()));
  EXPECT_NE(event.Handle(), nullptr);
}

TEST_F(ObjectNamesTest, NameHeldByAnObjectOfAnotherKindIsRefused) {
  const std::string event = Name("event");
  const std::string mapping = Name("mapping");
  ChildProcess holder({kObjectHelper});
  ASSERT_EQ(holder.Ask("create-event " + event), "ok 0");
  ASSERT_EQ(holder.Ask("create-mapping " + mapping + " 12"), "ok 0");

  const struct {
    const char* what;
    HANDLE (*call)(const char*);
    const std::string& name;
  } clashes[] = {{"mapping over an event", CreateMapping, event},
                 {"event over a mapping", CreateEvent, mapping},
                 {"opening a mapping as an event", OpenEvent, mapping}};
  for (const auto& clash : clashes) {
    EXPECT_EQ(clash.call(clash.name.c_str()), nullptr) << clash.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << clash.what;
  }
  EXPECT_EQ(holder.Ask("wait " + event + " 0"), "timeout");  // the event itself is untouched
}

TEST_F(ObjectNamesTest, ObjectOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's object needs root";
  const std::string event = Name("event");
  const std::string mapping = Name("mapping");
  ChildProcess stranger({kObjectHelper, "--as-uid", "65534"});
  ASSERT_EQ(stranger.Ask("create-event " + event), "ok 0");
  ASSERT_EQ(stranger.Ask("create-mapping " + mapping + " 12"), "ok 0");

  for (const NamedCall& named : kNamedCalls) {
    const std::string& name = named.call == CreateMapping ? mapping : event;
    EXPECT_EQ(named.call(name.c_str()), nullptr) << named.what;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << named.what;
  }
  EXPECT_EQ(stranger.Ask("wait " + event + " 0"), "timeout");
}

TEST_F(ObjectNamesTest, HandlesOfTheWrongKindAreRefused) {
  THandledObject event(CreateEvent(Name("event").c_str()));
  THandledObject mapping(CreateMapping(Name("mapping").c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  ASSERT_NE(mapping.Handle(), nullptr);

  const std::pair<const char*, std::function<bool()>> refusals[] = {
      {"SetEvent on a mapping", [&] { return SetEvent(mapping.Handle()) == FALSE; }},
      {"SetEvent on no handle", [] { return SetEvent(nullptr) == FALSE; }},
      {"wait on a mapping",
       [&] { return WaitForSingleObject(mapping.Handle(), 0) == WAIT_FAILED; }},
      {"wait on an invalid handle",
       [] { return WaitForSingleObject(INVALID_HANDLE_VALUE, 0) == WAIT_FAILED; }},
      {"view of an event",
       [&] { return MapViewOfFile(event.Handle(), FILE_MAP_WRITE, 0, 0, 0) == nullptr; }},
      {"closing no handle", [] { return CloseHandle(nullptr) == FALSE; }},
  };
  for (const auto& [what, refused] : refusals) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_TRUE(refused()) << what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << what;
  }
  int notAView = 0;
  EXPECT_EQ(UnmapViewOfFile(&notAView), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

}  // namespace
