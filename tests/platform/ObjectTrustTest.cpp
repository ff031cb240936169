// What the layer does with files under an object's name that it did not make itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ChildProcess.h"
#include "Exception.h"
#include "HelperPaths.h"
#include "IPCThrd.h"
#include "ObjectCalls.h"
#include "ObjectLayout.h"
#include "TestObjects.h"
#include "UniqueFd.h"
#include "WindowsApi.h"

namespace portlink {

using ::testing::ThrowsMessage;

namespace {

// Writes the file directly, without the layer and without a lock, so once this returns nobody
// holds it.
void Plant(const std::string& name, const std::vector<std::uint8_t>& bytes, mode_t mode = 0600) {
  const UniqueFd file(open(ObjectFilePath(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode));
  ASSERT_TRUE(file.IsValid());
  ASSERT_EQ(write(file.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The umask takes bits away from the mode given to open: under 022, 0666 would become 0644, and
  // the file meant to be writable by all would not be.
  fchmod(file.Get(), mode);
}

// The bytes of a valid event; `signalled` as a holder that died would leave it.
std::vector<std::uint8_t> EventBytes(std::uint32_t signalled) {
  ObjectHeader header{};
  header.magic = kObjectMagic;
  header.version = kLayoutVersion;
  header.kind = ObjectKind::Event;
  header.payloadSize = sizeof(EventState);
  // The state starts at kHeaderSize, whatever the size of the header struct; bytes that neither
  // copy fills stay zero.
  std::vector<std::uint8_t> bytes(kHeaderSize + sizeof(EventState));
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + kHeaderSize, &signalled, sizeof signalled);
  return bytes;
}

// Overwrites the first four bytes, so `bytes` must hold at least that many. It works on its own
// copy.
std::vector<std::uint8_t> WithMagic(std::vector<std::uint8_t> bytes, std::uint32_t magic) {
  std::memcpy(bytes.data(), &magic, sizeof magic);
  return bytes;
}

struct Leftover {
  const char* what;
  std::vector<std::uint8_t> bytes;
};

// The cases run from no bytes at all to a complete, valid event. That last one differs from a live
// object only in having no holder, so it shows that the hold decides, not the content.
const std::vector<Leftover>& Leftovers() {
  static const std::vector<Leftover> leftovers{
      {"empty", {}},
      {"shorter than a header", std::vector<std::uint8_t>(10, 0xEE)},
      {"wrong magic", WithMagic(EventBytes(1), 0x12345678)},
      {"garbage", std::vector<std::uint8_t>(4096, 0xA7)},
      {"an event left signalled", EventBytes(1)},
  };
  return leftovers;
}

using ObjectTrustTest = NamedObjectTest;

// A creator must treat the leftover as no object: ERROR_SUCCESS, not ERROR_ALREADY_EXISTS, and a
// clean state. The same bytes are planted under both names, so the mapping also meets what was
// once an event.
TEST_F(ObjectTrustTest, LeftoverThatNobodyHoldsIsStartedAfreshByACreator) {
  for (const Leftover& leftover : Leftovers()) {
    SCOPED_TRACE(leftover.what);
    const std::string event = Name("event");
    const std::string mapping = Name("mapping");
    Plant(event, leftover.bytes);
    Plant(mapping, leftover.bytes);

    THandledObject freshEvent(MakeEvent(event.c_str()));
    ASSERT_NE(freshEvent.Handle(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // This matters most for the event left signalled: had its bytes been kept, the wait would
    // return WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(freshEvent.Handle(), 0), WAIT_TIMEOUT);

    TSharedMem region(mapping, 12);
    const auto* bytes = static_cast<const std::uint8_t*>(region.FileView());
    EXPECT_TRUE(std::all_of(bytes, bytes + 12, [](std::uint8_t b) { return b == 0; }));
  }
}

// For an opener a leftover is the same as a missing file, even when its bytes are a valid event.
TEST_F(ObjectTrustTest, LeftoverThatNobodyHoldsIsNotFoundByAnOpener) {
  for (const Leftover& leftover : Leftovers()) {
    const std::string event = Name("event");
    Plant(event, leftover.bytes);
    EXPECT_EQ(OpenNamedEvent(event.c_str()), nullptr) << leftover.what;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << leftover.what;
    EXPECT_FALSE(ObjectExists(event)) << leftover.what;
  }
}

// These files are refused for their mode or type, not their content: the one writable by all holds
// the bytes of a valid event. The functions share one signature, though only the symbolic link
// uses `target`.
TEST_F(ObjectTrustTest, FilesThatOthersCouldTouchAreRefusedAndLeftAlone) {
  const std::string target = Name("target");
  Plant(target, EventBytes(0));
  const struct {
    const char* what;
    void (*make)(const std::string& name, const std::string& target);
  } untrusted[] = {
      {"writable by all",
       [](const std::string& name, const std::string&) { Plant(name, EventBytes(0), 0666); }},
      {"a symbolic link",
       [](const std::string& name, const std::string& target) {
         // The link leads to a valid event file of this user with mode 0600, so only the link
         // itself can be the ground for the refusal.
         ASSERT_EQ(symlink(ObjectFilePath(target).c_str(), ObjectFilePath(name).c_str()), 0);
       }},
      {"a FIFO",
       [](const std::string& name, const std::string&) {
         // A plain blocking open of a FIFO for reading waits for a writer, so a layer that opened
         // it that way would hang here instead of refusing.
         ASSERT_EQ(mkfifo(ObjectFilePath(name).c_str(), 0600), 0);
       }},
      {"a directory",
       [](const std::string& name, const std::string&) {
         ASSERT_EQ(mkdir(ObjectFilePath(name).c_str(), 0700), 0);
       }},
      {"a socket",
       [](const std::string& name, const std::string&) {
         // cppcheck-suppress leakReturnValNotUsed ; the descriptor is the UniqueFd's
         const UniqueFd socketFd(socket(AF_UNIX, SOCK_STREAM, 0));
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = ObjectFilePath(name);
         // The path must fit the fixed array together with its closing null, hence a strict "less
         // than" and a copy of size + 1 bytes.
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         // Binding creates the socket's file, which stays after the descriptor is closed at the
         // end of this function.
         ASSERT_EQ(
             bind(socketFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
       }},
  };
  for (const auto& kind : untrusted) {
    SCOPED_TRACE(kind.what);
    const std::string name = UniqueName("untrusted");
    const std::string path = ObjectFilePath(name);
    kind.make(name, target);
    EXPECT_EQ(MakeEvent(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenNamedEvent(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    struct stat status {};
    // lstat looks at the name itself, so a symbolic link counts as the link, not as its target.
    // The result also tells the clean-up below whether rmdir or unlink is needed.
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << "the refused file was removed";
    if (S_ISDIR(status.st_mode))
      rmdir(path.c_str());
    else
      unlink(path.c_str());
  }
  unlink(ObjectFilePath(target).c_str());
}

// The same 4096 bytes as the "garbage" leftover, but locked by a live process. A creator may not
// start the object afresh under a holder, so it fails with ERROR_FILE_CORRUPT.
TEST_F(ObjectTrustTest, DamagedObjectThatALiveProcessHoldsIsRefused) {
  const std::string name = Name("damaged");
  Plant(name, std::vector<std::uint8_t>(4096, 0xA7));
  ChildProcess holder({kObjectHelper});
  ASSERT_EQ(holder.Ask("lock-file " + name), "ok");

  EXPECT_EQ(MakeEvent(name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_THAT([&] { TSharedMem region(name, 12); },
              ThrowsMessage<Exception>(
                  WithErrorCode("Error creating shared memory " + name, ERROR_FILE_CORRUPT)));
  // The helper ends without answering, so the missing line is the expected result.
  ASSERT_EQ(holder.Ask("exit"), std::nullopt);
  ASSERT_EQ(holder.Wait(), 0);
  unlink(ObjectFilePath(name).c_str());  // a holder of our own would have removed it
}

TEST_F(ObjectTrustTest, ObjectThatItsCreatorIsStillSettingUpIsWaitedFor) {
  const std::string name = Name("event");
  // Create the object by hand, as the layout's creator does, and take a while over it.
  UniqueFd creator(open(ObjectFilePath(name).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
  ASSERT_TRUE(creator.IsValid());
  // The braces zero the other fields, so the lock covers one byte from the start of the file, and
  // l_pid is 0 as F_OFD_SETLK requires. The lock belongs to the open file, so changing it later
  // needs this same descriptor.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_len = 1;
  ASSERT_EQ(fcntl(creator.Get(), F_OFD_SETLK, &lock), 0);

  ChildProcess opener({kObjectHelper});
  // Sent with Write rather than Ask, since the answer must not come while the exclusive lock
  // stands.
  opener.Write("create-event " + name + "\n");
  EXPECT_EQ(opener.ReadLine(std::chrono::milliseconds(300)), std::nullopt) << "did not wait";

  // Signalled on purpose: the opener's later wait then shows that it found these bytes and did not
  // start the event afresh.
  const std::vector<std::uint8_t> bytes = EventBytes(1);
  ASSERT_EQ(pwrite(creator.Get(), bytes.data(), bytes.size(), 0),
            static_cast<ssize_t>(bytes.size()));
  // The exclusive lock becomes a shared one without being let go, so the file is never without a
  // holder. The bytes must be in place first, or the opener could see an unfinished object.
  lock.l_type = F_RDLCK;
  ASSERT_EQ(fcntl(creator.Get(), F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(opener.ReadLine(), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(opener.Ask("wait " + name + " 0"), "signalled");  // the creator's object, as made
  creator.Close();  // the opener, holding it last, removes it when it ends
}

// Windows may give a closed handle's number to the next object; the layer never does
// until the number has gone round its generations, so a late use is refused, not run on
// freed memory or on another object.
TEST_F(ObjectTrustTest, HandleUsedAfterItsCloseIsRefused) {
  HANDLE closed = MakeEvent(Name("event").c_str());
  ASSERT_NE(closed, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // Made right after the close, when the old number or its place would be the likeliest to be
  // given out again.
  THandledObject next(MakeEvent(Name("event").c_str()));
  ASSERT_TRUE(next.IsValid());
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(closed));
  // Had the late SetEvent reached this event, the wait would return WAIT_OBJECT_0; had the late
  // close reached it, WAIT_FAILED.
  EXPECT_EQ(WaitForSingleObject(next.Handle(), 0), WAIT_TIMEOUT);  // the next one untouched
}

}  // namespace

}  // namespace portlink
