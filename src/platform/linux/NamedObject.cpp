// Named objects live as files in /dev/shm, and a process holds an object by holding a
// shared OFD lock on byte 0 of its file. The kernel drops that lock when the process
// dies, however it dies, so "nobody holds it" is exactly "an exclusive lock can be had".
// Whoever gets the exclusive lock owns the file for a moment: a creator starts it afresh
// (zero-filled) and turns the lock into a shared one in place (fcntl lock conversion is
// atomic, unlike flock's); the last closer removes the name. Anyone who waited for a
// lock re-checks that the name still leads to its file, since the last holder may have
// removed it meanwhile, and otherwise starts over.
#include "NamedObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "LastError.h"

namespace portlink {

namespace {

// Each retry follows a last holder that removed the name under us. Two in a row are
// already rare; this many only ends a loop that something other than holders drives.
constexpr int kMaxOpenAttempts = 64;

// A creator holds the exclusive lock for microseconds while it sets the object up. A
// hold this long is no creator's but a stuck or hostile process's: the open gives up.
constexpr auto kHeldObjectWait = std::chrono::seconds(3);
// The first looks come soon, for the creator that is about to finish; later ones rarely.
constexpr auto kFirstHeldPause = std::chrono::microseconds(50);
constexpr auto kLongestHeldPause = std::chrono::milliseconds(20);

enum class LockResult { Taken, Busy, Failed };

LockResult LockFirstByte(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return LockResult::Taken;
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EACCES) ? LockResult::Busy : LockResult::Failed;
  }
}

// The shared lock of a holder, waiting for a creator to finish for at most
// kHeldObjectWait: fcntl's waiting lock has no time-out, so this looks again and again.
LockResult LockSharedWithin(int fd) {
  const auto until = std::chrono::steady_clock::now() + kHeldObjectWait;
  for (auto pause = kFirstHeldPause;;
       pause = std::min<std::chrono::microseconds>(pause * 2, kLongestHeldPause)) {
    const LockResult shared = LockFirstByte(fd, F_RDLCK, false);
    if (shared != LockResult::Busy || std::chrono::steady_clock::now() >= until) return shared;
    std::this_thread::sleep_for(pause);
  }
}

bool NameStillLeadsTo(int fd, const char* path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// A name that leads nowhere: no object of that name, or no directory for any object, as
// the system tells a missing path from a missing file.
DWORD MissingError() {
  const std::string_view prefix = kObjectPathPrefix;
  const std::string directory(prefix.substr(0, prefix.rfind('/')));
  struct stat status {};
  return stat(directory.c_str(), &status) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

bool IsValidName(const char* name) {
  const std::size_t length = std::strlen(name);
  return length > 0 && length <= kMaxObjectNameLength && std::strchr(name, '/') == nullptr;
}

// Only a regular file of ours that nobody else may touch is an object we will use.
bool IsTrustworthy(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return FailWithErrno(false);
  if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    return FailWith(ERROR_ACCESS_DENIED, false);
  }
  return true;
}

bool WriteAll(int fd, const void* bytes, std::size_t count, off_t offset) {
  const auto* next = static_cast<const std::byte*>(bytes);
  while (count > 0) {
    const ssize_t written = pwrite(fd, next, count, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    count -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

// Called with the exclusive lock held: nobody else holds the object.
bool StartAfresh(int fd, const NewObject& creation, ObjectHeader& header) {
  header = ObjectHeader{};
  header.magic = kObjectMagic;
  header.version = kLayoutVersion;
  header.kind = creation.kind;
  header.flags = creation.flags;
  header.payloadSize = creation.payloadSize;
  const off_t total = static_cast<off_t>(kHeaderSize + PayloadPages(creation.payloadSize));
  // Truncating to 0 first drops every old byte, so the payload reads as zeros.
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, total) != 0) return FailWithErrno(false);
  if (!WriteAll(fd, creation.initialPayload.data(), creation.initialPayload.size(),
                static_cast<off_t>(kHeaderSize)) ||
      !WriteAll(fd, &header, sizeof header, 0)) {
    return FailWithErrno(false);
  }
  return true;
}

// Called with a shared lock held, so the creator has finished and the header is final.
bool ReadHeader(int fd, ObjectKind kind, ObjectHeader& header) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return FailWithErrno(false);
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  if (fileSize < kHeaderSize || pread(fd, &header, sizeof header, 0) != sizeof header ||
      header.magic != kObjectMagic || header.version != kLayoutVersion ||
      header.payloadSize > fileSize - kHeaderSize) {
    return FailWith(ERROR_FILE_CORRUPT, false);
  }
  if (header.kind != kind) return FailWith(ERROR_INVALID_HANDLE, false);
  return true;
}

}  // namespace

void RemoveNameIfLastHolder(int fd, const char* path) {
  if (LockFirstByte(fd, F_WRLCK, false) != LockResult::Taken) {
    // Another holder letting go at the same moment finds this one's lock as this one
    // finds its, and neither would remove the name. With this one's let go, the exclusive
    // lock had says nobody holds the object, as it does to an opener.
    LockFirstByte(fd, F_UNLCK, false);
    if (LockFirstByte(fd, F_WRLCK, false) != LockResult::Taken) return;
  }
  if (NameStillLeadsTo(fd, path)) unlink(path);
}

NamedObjectFile::~NamedObjectFile() {
  if (fd_.IsValid()) RemoveNameIfLastHolder(fd_.Get(), path_.c_str());
}

bool OpenNamedObject(const char* name, ObjectKind kind, const NewObject* creation,
                     OpenedObject& opened) {
  if (name == nullptr) return FailWith(ERROR_INVALID_PARAMETER, false);  // unnamed: left out
  if (!IsValidName(name)) return FailWith(ERROR_INVALID_NAME, false);
  const std::string path = ObjectFilePath(name);
  // O_NONBLOCK: a FIFO planted at the name would otherwise block the open until a writer
  // came; opened at once, it is then refused as no regular file.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (creation ? O_CREAT : 0);

  for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
    UniqueFd fd(open(path.c_str(), flags, 0600));
    if (!fd.IsValid()) {
      if (errno == ENOENT) return FailWith(MissingError(), false);
      // A socket at the name cannot be opened at all: it is no regular file either.
      if (errno == ENXIO) return FailWith(ERROR_ACCESS_DENIED, false);
      return FailWithErrno(false);
    }
    if (!IsTrustworthy(fd.Get())) return false;

    const LockResult exclusive = LockFirstByte(fd.Get(), F_WRLCK, false);
    if (exclusive == LockResult::Failed) return FailWithErrno(false);
    if (exclusive == LockResult::Busy) {
      // Held by others: a creator still setting the object up holds it exclusively
      // until it is done, so this waits for it, for a while.
      const LockResult shared = LockSharedWithin(fd.Get());
      if (shared == LockResult::Busy) return FailWith(ERROR_SHARING_VIOLATION, false);
      if (shared == LockResult::Failed) return FailWithErrno(false);
    }
    // From here on a failure lets go through the hold, which removes a name left to nobody.
    NamedObjectFile hold(std::move(fd), path);
    if (!NameStillLeadsTo(hold.Fd(), path.c_str())) continue;

    if (exclusive == LockResult::Taken) {
      // Nobody else holds it: whatever is there is a leftover, as good as no object.
      if (creation == nullptr) return FailWith(ERROR_FILE_NOT_FOUND, false);
      if (!StartAfresh(hold.Fd(), *creation, opened.header)) return false;
      if (LockFirstByte(hold.Fd(), F_RDLCK, false) != LockResult::Taken) {
        return FailWithErrno(false);
      }
    } else if (!ReadHeader(hold.Fd(), kind, opened.header)) {
      return false;
    }
    opened.file = std::move(hold);
    SetLastError(exclusive == LockResult::Taken ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return true;
  }
  return FailWith(ERROR_GEN_FAILURE, false);
}

}  // namespace portlink
