// A thread sleeps in poll on an inotify descriptor for the objects' directory and on an
// eventfd that ends it. Every close of a descriptor of the object's file (a holder letting
// go, however its process ended) wakes it; it then looks whether a lock on byte 0 is still
// held, through a descriptor of its own that it keeps open and holds nothing with: an open
// and close per look would wake it again. The kernel tells of a close just before it drops
// the closer's locks, so a lock still seen is looked at a few times more.
#include "ObjectRelease.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "ObjectLayout.h"
#include "UniqueFd.h"

namespace portlink {

namespace {

// A closer's locks go microseconds after its close is told; 20 looks 1 ms apart outlast a
// closer preempted in between.
constexpr int kLooksAfterClose = 20;
constexpr auto kLookPause = std::chrono::milliseconds(1);

}  // namespace

struct ObjectReleaseWatch::Watcher {
  std::string path;
  std::string fileName;
  HANDLE event = nullptr;
  UniqueFd changes;
  UniqueFd stop;
  UniqueFd file;
  std::thread thread;

  void Run();
  bool NamesOurFileClosed();
  bool NobodyHolds();
};

ObjectReleaseWatch::ObjectReleaseWatch() = default;

ObjectReleaseWatch::ObjectReleaseWatch(const std::string& name, HANDLE event) {
  auto watcher = std::make_unique<Watcher>();
  watcher->path = ObjectFilePath(name);
  const std::size_t slash = watcher->path.rfind('/');
  watcher->fileName = watcher->path.substr(slash + 1);
  watcher->event = event;
  watcher->changes = UniqueFd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  watcher->stop = UniqueFd(eventfd(0, EFD_CLOEXEC));
  if (!watcher->changes.IsValid() || !watcher->stop.IsValid()) return;
  const std::string directory = watcher->path.substr(0, slash);
  if (inotify_add_watch(watcher->changes.Get(), directory.c_str(),
                        IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    return;
  }
  Watcher* running = watcher.get();
  watcher->thread = std::thread([running] { running->Run(); });
  watcher_ = std::move(watcher);
}

ObjectReleaseWatch::ObjectReleaseWatch(ObjectReleaseWatch&& other) noexcept = default;

ObjectReleaseWatch& ObjectReleaseWatch::operator=(ObjectReleaseWatch&& other) noexcept {
  if (this != &other) {
    ObjectReleaseWatch ended(std::move(*this));
    watcher_ = std::move(other.watcher_);
  }
  return *this;
}

ObjectReleaseWatch::~ObjectReleaseWatch() {
  if (watcher_ == nullptr) return;
  const std::uint64_t one = 1;
  if (write(watcher_->stop.Get(), &one, sizeof one) != sizeof one) {
    // An eventfd's counter takes a 1 unless it is full, which nothing else fills.
  }
  watcher_->thread.join();
}

void ObjectReleaseWatch::Watcher::Run() {
  if (NobodyHolds()) SetEvent(event);
  std::array<pollfd, 2> waits{{{changes.Get(), POLLIN, 0}, {stop.Get(), POLLIN, 0}}};
  for (;;) {
    if (poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    if (!NamesOurFileClosed()) continue;
    for (int look = 0; look < kLooksAfterClose; ++look) {
      if (NobodyHolds()) {
        SetEvent(event);
        break;
      }
      std::this_thread::sleep_for(kLookPause);
    }
  }
}

// Reads every change told so far; whether one was a close of the object's file.
bool ObjectReleaseWatch::Watcher::NamesOurFileClosed() {
  alignas(inotify_event) std::array<char, 4096> buffer{};
  bool closed = false;
  for (;;) {
    const ssize_t length = read(changes.Get(), buffer.data(), buffer.size());
    if (length <= 0) return closed;
    for (ssize_t at = 0; at < length;) {
      inotify_event header{};
      std::memcpy(&header, buffer.data() + at, sizeof header);
      const char* name = buffer.data() + at + sizeof header;
      if (header.len != 0 && fileName == name) closed = true;
      at += static_cast<ssize_t>(sizeof header + header.len);
    }
  }
}

bool ObjectReleaseWatch::Watcher::NobodyHolds() {
  struct stat byName {};
  if (stat(path.c_str(), &byName) != 0) return errno == ENOENT;
  struct stat byDescriptor {};
  if (!file.IsValid() || fstat(file.Get(), &byDescriptor) != 0 ||
      byDescriptor.st_dev != byName.st_dev || byDescriptor.st_ino != byName.st_ino) {
    file = UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.IsValid()) return errno == ENOENT;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  if (fcntl(file.Get(), F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type == F_UNLCK;
}

}  // namespace portlink
