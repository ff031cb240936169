/*
 * Drives the program's side of the link through real named system objects, with a child process as
 * the host where a test needs answers. InitPortNamed, WritePort, ReadPort and ClosePort work on
 * one process-wide link, so an access needs an earlier successful init, and the fixture closes the
 * link before the next test. The recording host prints a line for each access it serves; comparing
 * those lines in order shows lost, repeated or altered accesses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "CheckedLoad.h"
#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "ObjectCalls.h"
#include "PortLink.h"
#include "Port_SMDef.h"
#include "TestObjects.h"

namespace portlink {

using ::testing::Optional;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

class PortLinkTest : public NamedObjectTest {
 protected:
  void SetUp() override {
    prefix_ = UniqueName("link");
    for (const std::string& name : LinkObjectNames(prefix_)) Track(name);
    programEvent_ = PortObjectName(prefix_, kProgramEventSuffix);
    hostEvent_ = PortObjectName(prefix_, kHostEventSuffix);
    region_ = PortObjectName(prefix_, kRegionSuffix);
  }
  void TearDown() override {
    // Also runs after tests that closed the link themselves or never opened it through
    // InitPortNamed, so ClosePort has to accept that.
    ClosePort();
    host_.reset();
    NamedObjectTest::TearDown();
  }

  // A host that answers every read with `readValue` ("echo": the register's last write)
  // and reports each access it serves.
  ChildProcess& StartHost(const std::string& readValue = "0") {
    host_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kRecordingHost, prefix_, readValue});
    // Once this line is read the host's objects exist, so a later InitPortNamed opens them instead
    // of creating its own.
    EXPECT_EQ(host_->ReadLine(), "ready");
    return *host_;
  }

  // The accesses the host served that were not read yet, once it has stopped.
  std::string RemainingAccesses() {
    // The end of its input stops the host, which ends the output that ReadAll reads up to; no
    // access can be served after this.
    host_->CloseInput();
    return host_->ReadAll();
  }

  std::string prefix_, programEvent_, hostEvent_, region_;
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(PortLinkTest, EachWriteIsServedOnceWithItsRecord) {
  ChildProcess& host = StartHost();
  ASSERT_TRUE(InitPortNamed(prefix_));
  // The register index is the address's low byte less 0x78: 0x37A gives 0x7A - 0x78 = 2, and 0x478
  // gives 0 just as 0x378 does. The host's line holds the direction, that index and the value in
  // decimal.
  const struct {
    std::uint16_t address;
    std::uint8_t value;
    const char* served;
  } writes[] = {{0x37A, 5, "W 2 5 1000000"},
                {0x378, 255, "W 0 255 1000000"},
                {0x379, 0, "W 1 0 1000000"},
                {0x478, 9, "W 0 9 1000000"}};  // only the address's low byte counts
  for (const auto& write : writes) {
    WritePort(write.address, write.value);
    EXPECT_EQ(host.ReadLine(), write.served) << std::hex << write.address;
  }
  EXPECT_EQ(RemainingAccesses(), "");
}

TEST_F(PortLinkTest, ReadReturnsTheHostsAnswerAndLeavesTheWrittenValue) {
  ChildProcess& host = StartHost("0xA5");
  ASSERT_TRUE(InitPortNamed(prefix_));
  WritePort(0x378, 0x42);
  EXPECT_EQ(ReadPort(0x378), 0xA5);
  // 0x42 is 66. The read's line shows 66 too, because the answer 0xA5 comes back in a field of its
  // own.
  EXPECT_EQ(host.ReadLine(), "W 0 66 1000000");
  EXPECT_EQ(host.ReadLine(), "R 0 66 1000000");
  EXPECT_EQ(RemainingAccesses(), "");
}

TEST_F(PortLinkTest, AddressOutsideTheThreeRegistersRaisesWithoutWakingTheHost) {
  ASSERT_TRUE(InitPortNamed(prefix_));
  // No host runs here to consume a wake-up: had a refused access set this event, the zero-time
  // wait below would find it signalled.
  THandledObject hostEvent(OpenNamedEvent(hostEvent_.c_str()));
  for (const std::uint16_t address : {0x37B, 0x377, 0x3FF}) {
    const auto unknownAddress = ThrowsMessage<Exception>(StrEq("Unknown port address :((("));
    EXPECT_THAT([&] { WritePort(address, 0x33); }, unknownAddress) << std::hex << address;
    EXPECT_THAT([&] { ReadPort(address); }, unknownAddress) << std::hex << address;
    EXPECT_EQ(WaitForSingleObject(hostEvent.Handle(), 0), WAIT_TIMEOUT) << std::hex << address;
  }
}

TEST_F(PortLinkTest, AccessBeforeTheLinkIsReadyRaisesInsteadOfCrashing) {
  const auto notOpen = ThrowsMessage<Exception>(StartsWith("The port link is not open"));
  EXPECT_THAT([] { WritePort(kDataPort, 1); }, notOpen);
  EXPECT_THAT([] { ReadPort(kDataPort); }, notOpen);
  ASSERT_TRUE(InitPortNamed(prefix_));
  ClosePort();
  EXPECT_THAT([] { WritePort(kDataPort, 1); }, notOpen);  // nor after it was closed
}

TEST_F(PortLinkTest, MovedFromLinkIsNotOpenAndTheOtherTakesItsTurns) {
  StartHost("echo");
  PortLink first;
  ASSERT_TRUE(first.Open(prefix_));
  PortLink second(std::move(first));
  // NOLINTNEXTLINE(bugprone-use-after-move): what a moved-from link does is the point
  EXPECT_THAT([&] { first.Write(kDataPort, 1); },
              ThrowsMessage<Exception>(StartsWith("The port link is not open")));
  second.Write(kDataPort, 7);
  EXPECT_EQ(second.Read(kDataPort), 7);
}

TEST_F(PortLinkTest, InitOpensTheObjectsTheHostCreatedWithoutOutput) {
  StartHost();
  testing::internal::CaptureStdout();
  // The result is checked only after the captured text is fetched, as a failed expectation prints
  // to stdout and would land in the capture.
  const bool ready = InitPortNamed(prefix_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(ready);
  WritePort(0x37A, 1);
  EXPECT_EQ(host_->ReadLine(), "W 2 1 1000000");
}

TEST_F(PortLinkTest, InitCreatesUnsignalledEventsAndZeroRegionWhenNothingExists) {
  ASSERT_TRUE(InitPortNamed(prefix_));
  for (const std::string& name : {programEvent_, hostEvent_}) {
    THandledObject event(OpenNamedEvent(name.c_str()));
    ASSERT_NE(event.Handle(), nullptr) << name;
    EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_TIMEOUT) << name;
  }
  TSharedMem region(region_, kRegionSize);
  // Covers the record itself, the first sizeof(PortExchange) bytes, not whatever follows it in the
  // region.
  const PortExchange zero{};
  EXPECT_EQ(std::memcmp(region.FileView(), &zero, sizeof zero), 0);
}

TEST_F(PortLinkTest, CloseLetsGoOfTheLinkButTheHostKeepsItsObjects) {
  ChildProcess& host = StartHost();
  ASSERT_TRUE(InitPortNamed(prefix_));
  WritePort(0x378, 3);
  ClosePort();
  for (const std::string& name : {programEvent_, hostEvent_, region_}) {
    EXPECT_TRUE(ObjectExists(name)) << name;
  }
  EXPECT_EQ(host.ReadLine(), "W 0 3 1000000");
  EXPECT_EQ(RemainingAccesses(), "");
  // The host must have exited before the names are looked for again, or its own handles would
  // still keep the objects alive.
  ASSERT_EQ(host.Wait(), 0);
  for (const std::string& name : {programEvent_, hostEvent_, region_}) {
    EXPECT_FALSE(ObjectExists(name)) << name;
  }
}

TEST_F(PortLinkTest, EventsThatCannotBeHadFailInitWithItsMessage) {
  ChildProcess squatter({kObjectHelper});
  // A name belongs to one kind of object at a time, so mappings under the event names keep the
  // link from getting its events.
  ASSERT_EQ(squatter.Ask("create-mapping " + programEvent_ + " 12"), Ok(ERROR_SUCCESS));
  ASSERT_EQ(squatter.Ask("create-mapping " + hostEvent_ + " 12"), Ok(ERROR_SUCCESS));

  testing::internal::CaptureStdout();
  const bool ready = InitPortNamed(prefix_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not to create events...\r\n");
  EXPECT_FALSE(ready);
  EXPECT_TRUE(ObjectExists(region_));  // the region is made all the same
  EXPECT_THAT([] { WritePort(kDataPort, 1); },
              ThrowsMessage<Exception>(StartsWith("The port link is not open")));
}

TEST_F(PortLinkTest, RegionThatCannotBeHadRaisesFromInitAndHoldsNothing) {
  ChildProcess squatter({kObjectHelper});
  // Here the kinds are swapped, with an event under the region's name. Init raises for this,
  // whereas it returns false for missing events.
  ASSERT_EQ(squatter.Ask("create-event " + region_), Ok(ERROR_SUCCESS));
  EXPECT_THAT([this] { InitPortNamed(prefix_); },
              ThrowsMessage<Exception>(StrEq(
                  WithErrorCode("Error creating shared memory " + region_, ERROR_INVALID_HANDLE))));
  // The events it had made are let go of with the failed link.
  EXPECT_FALSE(ObjectExists(programEvent_));
  EXPECT_FALSE(ObjectExists(hostEvent_));
}

TEST_F(PortLinkTest, AnswerLeftByAnInterruptedProgramIsNotTakenForTheFirstAccess) {
  ChildProcess& host = StartHost("echo");
  {
    // The interrupted program: it woke the host and went away before the answer came.
    ChildProcess interrupted({kObjectHelper});
    ASSERT_THAT(interrupted.Ask("open-event " + hostEvent_), Optional(StartsWith("ok")));
    ASSERT_THAT(interrupted.Ask("set " + hostEvent_), Optional(StartsWith("ok")));
  }
  ASSERT_TRUE(host.ReadLine().has_value());  // the host served it
  {
    // Make sure the answer is pending before the link opens: take it and leave it again.
    THandledObject programEvent(OpenNamedEvent(programEvent_.c_str()));
    ASSERT_EQ(WaitForSingleObject(programEvent.Handle(), kTestWaitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(SetEvent(programEvent.Handle()));
  }

  ASSERT_TRUE(InitPortNamed(prefix_));
  // If the leftover answer ended the first write's wait, each later access would return on the
  // answer to the one before it, and a read could come back before its own value was there. That
  // depends on timing, so a single round might still pass.
  for (int value = 1; value <= 50; ++value) {
    WritePort(kDataPort, static_cast<std::uint8_t>(value));
    ASSERT_EQ(ReadPort(kDataPort), value);
  }
}

TEST_F(PortLinkTest, EveryOneOfAMillionAccessesIsAnsweredOnceAndRightInConstantMemory) {
  const CheckedLoadResult load = RunCheckedLoad(prefix_, 1000000);
  EXPECT_EQ(load.accesses, 1000000);
  EXPECT_EQ(load.wrongAnswers, 0);
  // The host's own count stands beside the program's: an access lost or served twice would change
  // it even if the answers looked right.
  EXPECT_EQ(load.hostReport, "served 1000000 mismatches 0");
#if !defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer its own runtime's memory grows with the accesses' synchronisation.
  EXPECT_LE(load.hostGrowthKib, 256);
  // One byte kept per access would come to about 977 KiB after 1000000 accesses, well over this
  // limit.
  EXPECT_LE(load.programGrowthKib, 256);
#endif
}

}  // namespace

}  // namespace portlink
