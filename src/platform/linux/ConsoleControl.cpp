// Stop signals as console control events. The handler runs the registered routines and,
// when none handles the event, lets go of every object this process holds by walking its
// open descriptors: for each object file, the last holder removes the name, exactly as
// closing the handle would. It makes system calls only, so it is safe in the handler,
// wherever the signal interrupted the program.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <string_view>

#include "LastError.h"
#include "NamedObject.h"

namespace portlink {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGHUP, SIGTERM};

// Windows allows many more; this project's programs register one or two.
constexpr std::size_t kMaxRoutines = 16;
std::array<std::atomic<PHANDLER_ROUTINE>, kMaxRoutines> routines{};
std::atomic<std::size_t> routineCount{0};
std::mutex registering;  // between threads that register; the handler only reads

DWORD ControlEventOf(int signal) {
  switch (signal) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGHUP: return CTRL_CLOSE_EVENT;
    default: return CTRL_SHUTDOWN_EVENT;
  }
}

int DescriptorNamed(const char* name) {
  int fd = 0;
  if (*name == '\0') return -1;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9' || fd > (INT_MAX - 9) / 10) return -1;
    fd = fd * 10 + (*name - '0');
  }
  return fd;
}

// `entry` names the descriptor `fd` in the open /proc/self/fd `directory`, whose link
// tells the file it leads to.
void LetGoOfObjectFile(int directory, const char* entry, int fd) {
  char path[PATH_MAX];
  const ssize_t length = readlinkat(directory, entry, path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  if (std::string_view(path).substr(0, kObjectPathPrefix.size()) != kObjectPathPrefix) return;
  RemoveNameIfLastHolder(fd, path);
  // Another hold of ours on the same object no longer stands in the way of the next.
  close(fd);
}

void LetGoOfEveryObject() {
  const int directory = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  alignas(dirent64) char entries[4096];
  for (;;) {
    const ssize_t bytes = getdents64(directory, entries, sizeof entries);
    if (bytes <= 0) break;
    for (ssize_t offset = 0; offset < bytes;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
      offset += entry->d_reclen;
      const int fd = DescriptorNamed(entry->d_name);
      if (fd >= 0 && fd != directory) LetGoOfObjectFile(directory, entry->d_name, fd);
    }
  }
  close(directory);
}

void OnStopSignal(int signal) {
  const int savedErrno = errno;
  for (std::size_t slot = routineCount.load(); slot-- > 0;) {
    const PHANDLER_ROUTINE routine = routines[slot].load();
    if (routine != nullptr && routine(ControlEventOf(signal))) {
      errno = savedErrno;
      return;
    }
  }
  LetGoOfEveryObject();
  // Delivered with its default action as soon as the handler returns.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void HandleStopSignals() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // No SA_RESTART: an interrupted wait returns to its loop, which sees what the routine
    // did (a set event) even where the handler runs late, as under ThreadSanitizer.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : kStopSignals) {
      // A signal the process started with ignored (nohup, a background job of a
      // non-interactive shell) stays ignored, as an inherited "ignore Ctrl+C" does on
      // Windows.
      struct sigaction inherited {};
      if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
      sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
  if (routine == nullptr) {
    if (add) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    HandleStopSignals();
    return TRUE;
  }
  const std::lock_guard lock(registering);
  const std::size_t count = routineCount.load();
  if (add) {
    if (count == kMaxRoutines) return FailWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    routines[count].store(routine);
    routineCount.store(count + 1);
    HandleStopSignals();
    return TRUE;
  }
  for (std::size_t slot = count; slot-- > 0;) {
    if (routines[slot].load() != routine) continue;
    for (std::size_t next = slot + 1; next < count; ++next)
      routines[next - 1].store(routines[next].load());
    routineCount.store(count - 1);
    return TRUE;
  }
  return FailWith(ERROR_INVALID_PARAMETER, FALSE);
}

}  // namespace portlink
