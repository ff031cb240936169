/*
 * Checks events end to end between real processes: the test makes or opens a named event in its
 * own process and drives helper processes by text commands that open, set and wait on the same
 * name. A command whose answer is needed at once goes through `Ask`; one that has to overlap with
 * this process's own work goes through `Write`, its answer being read later with `ReadLine`. Waits
 * with a time-out of 0 serve as probes of the state left behind, and on an auto-reset event such a
 * probe also takes the signal, so their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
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

using EventTest = NamedObjectTest;

TEST_F(EventTest, OneSetReleasesExactlyOneOfTwoWaiters) {
  const std::string name = Name("event");
  THandledObject event(MakeEvent(name.c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  ChildProcess first({kObjectHelper});
  ChildProcess second({kObjectHelper});
  // Both helpers have the event open before the set. The waits are written, not asked, since an
  // answer comes only when a wait ends: asking the first would hold up the second.
  for (ChildProcess* waiter : {&first, &second}) {
    ASSERT_THAT(waiter->Ask("open-event " + name), Optional(StartsWith("ok")));
    waiter->Write("wait " + name + " 3000\n");
  }

  // The set may come before either helper has begun to wait. The outcome is the same, as the
  // signal stays pending until one of them takes it.
  ASSERT_TRUE(SetEvent(event.Handle()));

  // Which helper wins is not fixed, so the answers are compared without order; a missing line
  // becomes "none" and fails the comparison.
  const std::multiset<std::string> answers{first.ReadLine().value_or("none"),
                                           second.ReadLine().value_or("none")};
  EXPECT_EQ(answers, (std::multiset<std::string>{"signalled", "timeout"}));
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, SetWithNoWaiterStaysPendingForExactlyOneWait) {
  const std::string name = Name("event");
  THandledObject event(MakeEvent(name.c_str()));
  ASSERT_TRUE(SetEvent(event.Handle()));
  ASSERT_TRUE(SetEvent(event.Handle()));  // a second set of a signalled event adds nothing

  ChildProcess waiter({kObjectHelper});
  ASSERT_THAT(waiter.Ask("open-event " + name), Optional(StartsWith("ok")));
  // Were sets counted, the two above would release both of these waits.
  EXPECT_EQ(waiter.Ask("wait " + name + " 0"), "signalled");
  EXPECT_EQ(waiter.Ask("wait " + name + " 0"), "timeout");
}

TEST_F(EventTest, InitiallySignalledEventReleasesOneWait) {
  const std::string name = Name("event");
  ChildProcess creator({kObjectHelper});
  // The exact code shows that the helper made the event; ERROR_ALREADY_EXISTS would mean an older
  // one, whose state proves nothing here.
  ASSERT_EQ(creator.Ask("create-event " + name + " set"), Ok(ERROR_SUCCESS));
  THandledObject event(OpenNamedEvent(name.c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, WaitEndsAtItsTimeoutWhenNothingSetsTheEvent) {
  const std::string name = Name("event");
  THandledObject event(MakeEvent(name.c_str()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 200), WAIT_TIMEOUT);
  // Only a lower bound is checked: a busy machine may end the wait late, but nothing may end it
  // early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(EventTest, SetFromAnotherProcessEndsAWaitBeforeItsTimeout) {
  const std::string name = Name("event");
  THandledObject event(MakeEvent(name.c_str()));
  ChildProcess setter({kObjectHelper});
  ASSERT_THAT(setter.Ask("open-event " + name), Optional(StartsWith("ok")));
  // Not asked, so that the set can land before or during the wait below; either must end it.
  setter.Write("set " + name + "\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 30000), WAIT_OBJECT_0);
  // Woken by the set, not by reaching the time-out (a bound no scheduler delay comes near).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_THAT(setter.ReadLine(), Optional(StartsWith("ok")));
}

TEST_F(EventTest, ExistingEventKeepsTheModeItsCreatorGaveIt) {
  const std::string name = Name("event");
  ChildProcess creator({kObjectHelper});
  ASSERT_EQ(creator.Ask("create-event " + name + " manual"), Ok(ERROR_SUCCESS));

  THandledObject event(MakeEvent(name.c_str()));
  ASSERT_NE(event.Handle(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(SetEvent(event.Handle()));
  // Manual reset: waits do not take the signal.
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(creator.Ask("wait " + name + " 0"), "signalled");
}

// A host's wait: on the program's event and on a stop event of its own at once.
TEST_F(EventTest, WaitOnSeveralTakesTheLowestSignalledOneOnly) {
  const std::string name = Name("event");
  THandledObject work(MakeEvent(name.c_str()));
  THandledObject stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(stop.IsValid());
  // The position in this array decides both the priority and the result: `work` is WAIT_OBJECT_0,
  // `stop` is WAIT_OBJECT_0 + 1.
  const HANDLE both[] = {work.Handle(), stop.Handle()};
  ChildProcess setter({kObjectHelper});
  ASSERT_THAT(setter.Ask("open-event " + name), Optional(StartsWith("ok")));
  // Asked, not written: both events must be signalled before the first wait, or the lowest index
  // would not be put to the test.
  ASSERT_THAT(setter.Ask("set " + name), Optional(StartsWith("ok")));
  ASSERT_TRUE(SetEvent(stop.Handle()));

  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  // The work's signal was taken, the stop's (manual reset) stays.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(setter.Ask("wait " + name + " 0"), "timeout");
}

TEST_F(EventTest, WaitOnSeveralSleepsUntilAnyOfThemIsSet) {
  const std::string name = Name("event");
  THandledObject work(MakeEvent(name.c_str()));
  THandledObject stop(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  const HANDLE both[] = {work.Handle(), stop.Handle()};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 200), WAIT_TIMEOUT);

  ChildProcess setter({kObjectHelper});
  ASSERT_THAT(setter.Ask("open-event " + name), Optional(StartsWith("ok")));
  setter.Write("set " + name + "\n");
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30000), WAIT_OBJECT_0);

  // Set while the wait sleeps: long after any spin before sleeping is over.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SetEvent(stop.Handle());
  });
  const auto start = std::chrono::steady_clock::now();
  // Only EXPECT stands between a thread's start and its join: a failing ASSERT would return and
  // destroy a joinable thread, which ends the program.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30000), WAIT_OBJECT_0 + 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  stopper.join();
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);  // auto-reset: taken

  // The unnamed event alone: its set meets the sleeper whichever way it sleeps.
  std::thread lateStopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SetEvent(stop.Handle());
  });
  const auto alone = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(stop.Handle(), 30000), WAIT_OBJECT_0);
  EXPECT_LT(std::chrono::steady_clock::now() - alone, std::chrono::seconds(15));
  lateStopper.join();
}

TEST_F(EventTest, LongPingPongBetweenProcessesLosesAndDoublesNoWakeUp) {
  constexpr std::uint32_t kRounds = 100000;
  const std::string ping = Name("ping");
  const std::string pong = Name("pong");
  const std::string counter = Name("counter");
  THandledObject pingEvent(MakeEvent(ping.c_str()));
  THandledObject pongEvent(MakeEvent(pong.c_str()));
  TSharedMem shared(counter, 8);
  auto* slots = static_cast<volatile std::uint32_t*>(shared.FileView());

  ChildProcess peer({kObjectHelper});
  ASSERT_THAT(peer.Ask("open-event " + ping), Optional(StartsWith("ok")));
  ASSERT_THAT(peer.Ask("open-event " + pong), Optional(StartsWith("ok")));
  // ERROR_ALREADY_EXISTS shows that the helper reached this process's mapping and did not make one
  // of its own.
  ASSERT_EQ(peer.Ask("create-mapping " + counter + " 8"), Ok(ERROR_ALREADY_EXISTS));
  peer.Write("pingpong " + ping + " " + pong + " " + counter + " " + std::to_string(kRounds) +
             "\n");

  for (std::uint32_t round = 1; round <= kRounds; ++round) {
    // The round is stored before the set, so that the peer finds it there once woken.
    slots[0] = round;
    ASSERT_TRUE(SetEvent(pingEvent.Handle()));
    ASSERT_EQ(WaitForSingleObject(pongEvent.Handle(), kTestWaitMs), WAIT_OBJECT_0)
        << "round " << round;
    // A doubled wake-up shows here: in round 5, a leftover pong would end the wait while the slot
    // still held 4.
    ASSERT_EQ(slots[1], round);
  }

  EXPECT_EQ(peer.ReadLine(), "done 0");
  // A signal doubled in the last round has no later round to upset, so both events must end up
  // empty.
  EXPECT_EQ(WaitForSingleObject(pingEvent.Handle(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(pongEvent.Handle(), 0), WAIT_TIMEOUT);
}

}  // namespace

}  // namespace portlink
