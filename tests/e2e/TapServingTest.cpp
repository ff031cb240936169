// port-tap as its program meets it, across real processes: an access to a register the
// link does not have, made by a program that fills the record itself, is answered as
// port-host answers it, and the tap goes on serving.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "PortLink.h"
#include "PortObjects.h"
#include "TestObjects.h"

namespace portlink {

namespace {

using TapServingTest = NamedObjectTest;

constexpr DWORD kAnswerBoundMs = 20000;
constexpr std::uint8_t kUntouched = 0x5A;

struct UnknownRegisterAccess {
  bool isWrite;
  std::uint8_t portIndex;
};

// One access of a program that does not mark its turns and skips the range check: the
// record filled by hand, the host woken, its answer waited for.
std::optional<std::uint8_t> RawAccess(const std::string& prefix,
                                      const UnknownRegisterAccess& made) {
  const PortObjects objects = CreatePortObjects(prefix);
  auto& record = *static_cast<PortExchange*>(objects.region.FileView());
  record.Direction = made.isWrite ? kDirectionWrite : kDirectionRead;
  record.PortIndex = made.portIndex;
  record.WriteValue = 0x33;
  record.ReadValue = kUntouched;
  record.Span = kSpan;
  if (!SetEvent(objects.hostEvent.Handle())) return std::nullopt;
  if (WaitForSingleObject(objects.programEvent.Handle(), kAnswerBoundMs) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  return record.ReadValue;
}

std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                    const std::string& serving) {
  auto program = std::make_unique<ChildProcess>(argv, true);
  EXPECT_EQ(program->ReadLine(), serving);
  return program;
}

class UnknownRegisterTest : public TapServingTest,
                            public ::testing::WithParamInterface<UnknownRegisterAccess> {};

TEST_P(UnknownRegisterTest, TapAnswersAsPortHostDoesAndServesOn) {
  const UnknownRegisterAccess made = GetParam();
  const std::string direct = Prefix("direct");
  const std::string program = Prefix("tapped");
  const std::string hostLink = Prefix("tap-host");
  auto reference = Start({kPortHost, "--prefix", direct}, "port-host: serving " + direct);
  const std::optional<std::uint8_t> hostAnswer = RawAccess(direct, made);
  ASSERT_TRUE(hostAnswer) << "port-host did not answer";

  auto host = Start({kPortHost, "--prefix", hostLink}, "port-host: serving " + hostLink);
  auto tap = Start({kPortTap, "--prefix", program, "--to", hostLink},
                   "port-tap: serving " + program + ", handing on to " + hostLink);
  const std::optional<std::uint8_t> tapAnswer = RawAccess(program, made);
  ASSERT_TRUE(tapAnswer) << "the tap did not answer: " << tap->ReadAll();
  EXPECT_EQ(*tapAnswer, *hostAnswer);

  // Served on: a program's next accesses go through to the host.
  PortLink link;
  ASSERT_TRUE(link.Open(program, kAnswerBoundMs));
  link.Write(kDataPort, 0xC3);
  EXPECT_EQ(link.Read(kDataPort), 0xC3);
  EXPECT_EQ(link.Read(kStatusPort), 0x7F);
  link.Close();
  EXPECT_TRUE(tap->IsRunning());

  for (ChildProcess* served : {tap.get(), host.get(), reference.get()}) {
    served->Stop(StopBy::Interrupt);
    EXPECT_EQ(served->Wait(), ChildProcess::CanBeAskedToStop()
                                  ? 0
                                  : ChildProcess::StatusWhenEndedBy(StopBy::Interrupt));
  }
}

INSTANTIATE_TEST_SUITE_P(PortIndexAboveTwo, UnknownRegisterTest,
                         ::testing::Values(UnknownRegisterAccess{false, 7},
                                           UnknownRegisterAccess{true, 7},
                                           UnknownRegisterAccess{false, 3},
                                           UnknownRegisterAccess{true, 255}),
                         [](const ::testing::TestParamInfo<UnknownRegisterAccess>& info) {
                           return std::string(info.param.isWrite ? "Write" : "Read") +
                                  std::to_string(info.param.portIndex);
                         });

}  // namespace

}  // namespace portlink
