// What the layer does with an object that another process of the user damages or holds
// locked: every wait and every open ends, with a code, and says who holds the object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "ObjectCalls.h"
#include "ObjectHolder.h"
#include "ObjectLayout.h"
#include "TestObjects.h"
#include "UniqueFd.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::StartsWith;

// Writes `signalled` into the event's file, as a peer of the same user can.
void WriteSignalled(const std::string& name, std::uint32_t signalled) {
  const UniqueFd file(open(ObjectFilePath(name).c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(file.IsValid());
  ASSERT_EQ(pwrite(file.Get(), &signalled, sizeof signalled, kHeaderSize),
            static_cast<ssize_t>(sizeof signalled));
}

// The link's object names, as the port module makes them.
std::string LinkObject(const std::string& prefix, const char* suffix) {
  return prefix + "SMPort_v1_1_" + suffix;
}

using DamagedObjectTest = NamedObjectTest;

// Without the check, a wait on such a word spins at full speed and ignores its time-out:
// the helper's answer would never come, even for a wait of 100 ms.
TEST_F(DamagedObjectTest, WaitOnAnEventWordNeitherZeroNorOneFailsWithFileCorrupt) {
  const std::string failed = "failed " + std::to_string(ERROR_FILE_CORRUPT);
  for (const char* mode : {"", " manual"}) {
    for (const std::uint32_t word : {2u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::string(mode) + " " + std::to_string(word));
      const std::string event = Name("damaged");
      ChildProcess holder({kObjectHelper});
      ASSERT_THAT(holder.Ask("create-event " + event + mode), Optional(StartsWith("ok")));
      WriteSignalled(event, word);
      EXPECT_EQ(holder.Ask("wait " + event + " 0"), failed);
      EXPECT_EQ(holder.Ask("wait " + event + " 100"), failed);
      EXPECT_EQ(holder.Ask("wait " + event + " 4294967295"), failed);  // INFINITE
      // A set repairs it, as it stores 1.
      EXPECT_THAT(holder.Ask("set " + event), Optional(StartsWith("ok")));
      EXPECT_EQ(holder.Ask("wait " + event + " 0"), "signalled");
    }
  }
}

// The link's programs end with a message instead of spinning: port-bench on a damaged
// program event, port-host on a damaged host event.
TEST_F(DamagedObjectTest, LinkProgramsEndOnADamagedEventInsteadOfSpinning) {
  const struct {
    const char* what;
    const char* suffix;
    bool host;
  } cases[] = {{"port-bench", "Program_enabled", false}, {"port-host", "KORVEX_enabled", true}};
  for (const auto& side : cases) {
    SCOPED_TRACE(side.what);
    const std::string prefix = Prefix("damaged");
    const std::string event = LinkObject(prefix, side.suffix);
    ChildProcess holder({kObjectHelper});
    ASSERT_THAT(holder.Ask("create-event " + event), Optional(StartsWith("ok")));
    WriteSignalled(event, 2);
    const std::vector<std::string> argv =
        side.host ? std::vector<std::string>{kPortHost, "--prefix", prefix}
                  : std::vector<std::string>{kPortBench,     "--prefix", prefix,
                                             "--timeout-ms", "200",      "--no-wait"};
    ChildProcess program(argv, true);
    const std::optional<int> status = program.Wait();
    EXPECT_THAT(status, Optional(::testing::Ne(0)));
    if (side.host) {
      EXPECT_THAT(program.ReadAll(), HasSubstr("(1392)"));
    }
  }
}

// An object whose file another process holds locked as only a creator does, for a moment:
// the open gives up after a few seconds and names the holder.
TEST_F(DamagedObjectTest, OpenOfAnObjectHeldLockedByAnotherProcessEndsAndNamesIt) {
  const std::string event = Name("held");
  {
    const UniqueFd file(open(ObjectFilePath(event).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.IsValid());
  }
  ChildProcess holder({kObjectHelper});
  ASSERT_EQ(holder.Ask("lock-file " + event + " exclusive"), "ok");
  EXPECT_EQ(MakeEvent(event.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(OpenNamedEvent(event.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  const std::vector<ObjectHolder> holders = HoldersOf(event, HoldKind::Exclusive);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders.front().pid, holder.Pid());

  // port-bench's region: the report names the process.
  const std::string prefix = Prefix("held");
  const std::string region = LinkObject(prefix, "SharedMemory");
  {
    const UniqueFd file(open(ObjectFilePath(region).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.IsValid());
  }
  ASSERT_EQ(holder.Ask("lock-file " + region + " exclusive"), "ok");
  ChildProcess bench({kPortBench, "--prefix", prefix, "--timeout-ms", "100", "--no-wait"}, true);
  EXPECT_THAT(bench.ReadAll(), HasSubstr("(32), held by process " + std::to_string(holder.Pid())));
  EXPECT_THAT(bench.Wait(), Optional(::testing::Ne(0)));
  holder.CloseInput();
  holder.Wait();
  unlink(ObjectFilePath(event).c_str());
  unlink(ObjectFilePath(region).c_str());
}

}  // namespace

}  // namespace portlink
