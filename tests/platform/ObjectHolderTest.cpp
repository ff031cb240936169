// Who holds an object, as other processes hold it: by a lock on its file, each process
// once however many descriptors it holds it through, a process that only has the file
// open holding nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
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

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

using ObjectHolderTest = NamedObjectTest;

std::vector<long> PidsOf(const std::vector<ObjectHolder>& holders) {
  std::vector<long> pids;
  pids.reserve(holders.size());
  for (const ObjectHolder& holder : holders) pids.push_back(holder.pid);
  return pids;
}

// A file under an object's name that nothing has made an object of, for locks by hand.
void PlantFile(const std::string& name) {
  const UniqueFd file(open(ObjectFilePath(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  ASSERT_TRUE(file.IsValid());
}

TEST_F(ObjectHolderTest, HoldersAreTheOtherProcessesThatLockTheObjectEachOnce) {
  const std::string event = Name("held");
  HANDLE own = MakeEvent(event.c_str());
  ASSERT_NE(own, nullptr);
  ChildProcess twice({kObjectHelper});
  ChildProcess once({kObjectHelper});
  ChildProcess watching({kObjectHelper});
  ASSERT_THAT(twice.Ask("open-event " + event), Optional(StartsWith("ok")));
  ASSERT_EQ(twice.Ask("lock-file " + event), "ok");  // a second descriptor, locked
  ASSERT_THAT(once.Ask("open-event " + event), Optional(StartsWith("ok")));
  ASSERT_EQ(watching.Ask("open-file " + event), "ok");

  const std::vector<ObjectHolder> holders = HoldersOf(event);
  EXPECT_THAT(PidsOf(holders), UnorderedElementsAre(twice.Pid(), once.Pid()));
  const std::string executable = std::filesystem::canonical(kObjectHelper).string();
  for (const ObjectHolder& holder : holders) {
    SCOPED_TRACE(holder.pid);
    EXPECT_EQ(holder.program, "object-helper");
    EXPECT_EQ(holder.executable, executable);
    EXPECT_THAT(holder.command, ElementsAre(kObjectHelper));
    EXPECT_EQ(holder.uid, geteuid());
  }

  for (ChildProcess* helper : {&twice, &once, &watching}) {
    helper->CloseInput();
    EXPECT_EQ(helper->Wait(), 0);
  }
  EXPECT_THAT(HoldersOf(event), IsEmpty());
  CloseHandle(own);
}

// An exclusive hold is a creator's, for a moment: this process's own counts, and a shared
// one does not; any hold is another process's, shared or exclusive.
TEST_F(ObjectHolderTest, ExclusiveHoldersAreThoseThatLockAsACreatorThisProcessToo) {
  const std::string shared = Name("shared");
  const std::string exclusive = Name("exclusive");
  const std::string own = Name("own");
  for (const std::string& name : {shared, exclusive, own}) PlantFile(name);
  ChildProcess helper({kObjectHelper});
  ASSERT_EQ(helper.Ask("lock-file " + shared), "ok");
  ASSERT_EQ(helper.Ask("lock-file " + exclusive + " exclusive"), "ok");
  const UniqueFd ownFile(open(ObjectFilePath(own).c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(ownFile.IsValid());
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_len = 1;
  ASSERT_EQ(fcntl(ownFile.Get(), F_OFD_SETLK, &lock), 0);

  const struct {
    const std::string& name;
    std::vector<long> any;
    std::vector<long> exclusive;
  } cases[] = {{shared, {helper.Pid()}, {}},
               {exclusive, {helper.Pid()}, {helper.Pid()}},
               {own, {}, {getpid()}}};
  for (const auto& held : cases) {
    SCOPED_TRACE(held.name);
    EXPECT_THAT(PidsOf(HoldersOf(held.name)), UnorderedElementsAreArray(held.any));
    EXPECT_THAT(PidsOf(HoldersOf(held.name, HoldKind::Exclusive)),
                UnorderedElementsAreArray(held.exclusive));
  }

  helper.CloseInput();
  EXPECT_EQ(helper.Wait(), 0);
  for (const std::string& name : {shared, exclusive, own}) unlink(ObjectFilePath(name).c_str());
}

// Every name asked is answered, once however often it is asked, those of no object and
// those nobody else holds with nobody.
TEST_F(ObjectHolderTest, EachNameAskedIsAnsweredWithItsOwnHolders) {
  const std::string first = Name("first");
  const std::string second = Name("second");
  const std::string unheld = Name("unheld");
  const std::string missing = Name("missing");
  ChildProcess both({kObjectHelper});
  ChildProcess one({kObjectHelper});
  ASSERT_THAT(both.Ask("create-event " + first), Optional(StartsWith("ok")));
  ASSERT_THAT(both.Ask("create-event " + second), Optional(StartsWith("ok")));
  ASSERT_THAT(one.Ask("open-event " + second), Optional(StartsWith("ok")));
  HANDLE own = MakeEvent(unheld.c_str());
  ASSERT_NE(own, nullptr);

  const auto holders = HoldersOfEach({first, second, unheld, missing, first});
  ASSERT_EQ(holders.size(), 4u);
  EXPECT_THAT(PidsOf(holders.at(first)), ElementsAre(both.Pid()));
  EXPECT_THAT(PidsOf(holders.at(second)), UnorderedElementsAre(both.Pid(), one.Pid()));
  EXPECT_THAT(holders.at(unheld), IsEmpty());
  EXPECT_THAT(holders.at(missing), IsEmpty());

  CloseHandle(own);
  for (ChildProcess* helper : {&both, &one}) {
    helper->CloseInput();
    EXPECT_EQ(helper->Wait(), 0);
  }
}

}  // namespace

}  // namespace portlink
