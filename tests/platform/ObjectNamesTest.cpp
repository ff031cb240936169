/*
 * Checks which names the calls for named objects accept and which error a refused one leaves. One
 * table runs the same names through creating an event, opening an event and creating a mapping, so
 * the three must agree on bad names and on another user's objects; they part only over a null
 * name. The rest follows a refusal up into the exception of TSharedMem and tries the longest name
 * allowed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "ObjectCalls.h"
#include "TestObjects.h"
#include "WindowsApi.h"

namespace portlink {

using ::testing::ThrowsMessage;

namespace {

using ObjectNamesTest = NamedObjectTest;

struct NamedCall {
  const char* what;
  HANDLE (*call)(const char* name);
  bool unnamedIsOwnObject;  // without a name: an object of this process alone
};
// A named function, not a lambda, because ObjectOfAnotherUserIsRefused compares `call` with it to
// pick the mapping's name over the event's.
HANDLE MakeRecordMapping(const char* name) { return MakeMapping(name); }
constexpr NamedCall kNamedCalls[] = {{"CreateEventA", MakeEvent, true},
                                     {"OpenEventA", OpenNamedEvent, false},
                                     {"CreateFileMappingA", MakeRecordMapping, false}};

TEST_F(ObjectNamesTest, NamesThatLeaveTheNamespaceAreRefused) {
  // One character more than the 250 that LongestNameIsAccepted shows to be allowed.
  const std::string tooLong(251, 'n');
  const std::string escaping = "../" + UniqueName("escape");
  for (const NamedCall& named : kNamedCalls) {
    for (const std::string& name : {std::string(), std::string("a/b"), escaping, tooLong}) {
      SetLastError(ERROR_SUCCESS);
      EXPECT_EQ(named.call(name.c_str()), nullptr) << named.what << " '" << name << "'";
      EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << named.what << " '" << name << "'";
    }
    // A null pointer means no name rather than a bad one: it gives an unnamed event, or
    // ERROR_INVALID_PARAMETER from the two calls that need a name.
    if (named.unnamedIsOwnObject) {
      THandledObject own(named.call(nullptr));
      EXPECT_TRUE(own.IsValid()) << named.what;
    } else {
      EXPECT_EQ(named.call(nullptr), nullptr) << named.what;
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << named.what;
    }
  }
}

TEST_F(ObjectNamesTest, RegionUnderARefusedNameRaisesItsError) {
  EXPECT_THAT([] { TSharedMem region("a/b", 12); },
              ThrowsMessage<Exception>(
                  WithErrorCode("Error creating shared memory a/b", ERROR_INVALID_NAME)));
}

TEST_F(ObjectNamesTest, LongestNameIsAccepted) {
  std::string name = UniqueName("long");
  // Fills the name up to exactly 250 characters. UniqueName must not return more than that, or the
  // unsigned subtraction wraps round.
  name.append(250 - name.size(), 'n');
  Track(name);
  THandledObject event(MakeEvent(name.c_str()));
  EXPECT_NE(event.Handle(), nullptr);
}

TEST_F(ObjectNamesTest, ObjectOfAnotherUserIsRefused) {
  // Only root may start the helper under another uid, so other users skip the test.
  if (geteuid() != 0) GTEST_SKIP() << "making another user's object needs root";
  const std::string event = Name("event");
  const std::string mapping = Name("mapping");
  ChildProcess stranger({kObjectHelper, "--as-uid", "65534"});
  ASSERT_EQ(stranger.Ask("create-event " + event), Ok(ERROR_SUCCESS));
  ASSERT_EQ(stranger.Ask("create-mapping " + mapping + " 12"), Ok(ERROR_SUCCESS));

  for (const NamedCall& named : kNamedCalls) {
    const std::string& name = named.call == MakeRecordMapping ? mapping : event;
    EXPECT_EQ(named.call(name.c_str()), nullptr) << named.what;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << named.what;
  }
  // The stranger's event still works for its owner and was not signalled by the refused calls.
  EXPECT_EQ(stranger.Ask("wait " + event + " 0"), "timeout");
}

}  // namespace

}  // namespace portlink
