// The exclusive holder of an object's file, found as the system shows it: an OFD lock
// names no process (/proc/locks gives -1), so each process's descriptors are looked at,
// and /proc/PID/fdinfo/FD lists the locks held through that descriptor.
#include "ObjectHolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "ObjectLayout.h"

namespace portlink {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

enum class Hold { Any, Exclusive };

// Whether the descriptor's own locks hold the object as `hold` says: a shared or an
// exclusive lock for any hold, an exclusive one ("lock:\t1: OFDLCK ADVISORY WRITE") for an
// exclusive hold. A descriptor open without a lock (a watch of the file) holds nothing.
bool HoldsLock(const std::string& fdinfoPath, Hold hold) {
  std::ifstream info(fdinfoPath);
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("lock:", 0) != 0) continue;
    if (hold == Hold::Any || line.find(" WRITE ") != std::string::npos) return true;
  }
  return false;
}

bool HoldsFile(const std::string& pid, const struct stat& file, Hold hold) {
  const std::string fds = "/proc/" + pid + "/fd";
  const Directory directory(opendir(fds.c_str()));
  if (!directory) return false;
  while (const dirent* entry = readdir(directory.get())) {
    if (!IsNumber(entry->d_name)) continue;
    struct stat opened {};
    if (stat((fds + "/" + entry->d_name).c_str(), &opened) != 0) continue;
    if (opened.st_dev != file.st_dev || opened.st_ino != file.st_ino) continue;
    if (HoldsLock("/proc/" + pid + "/fdinfo/" + entry->d_name, hold)) return true;
  }
  return false;
}

// The first process that holds the object's file as `hold` says (this one only for a hold
// that excludes the others). The file is
// compared by device and inode: a process in another mount namespace that has a file of
// the same path open holds another object.
DWORD HolderOf(LPCSTR name, Hold hold) {
  struct stat file {};
  if (name == nullptr || lstat(ObjectFilePath(name).c_str(), &file) != 0) return 0;
  const Directory processes(opendir("/proc"));
  if (!processes) return 0;
  const auto self = static_cast<unsigned long>(getpid());
  while (const dirent* entry = readdir(processes.get())) {
    if (!IsNumber(entry->d_name)) continue;
    const unsigned long pid = std::strtoul(entry->d_name, nullptr, 10);
    if ((pid != self || hold == Hold::Exclusive) && HoldsFile(entry->d_name, file, hold)) {
      return static_cast<DWORD>(pid);
    }
  }
  return 0;
}

}  // namespace

DWORD ExclusiveHolderOf(LPCSTR name) { return HolderOf(name, Hold::Exclusive); }

DWORD OtherHolderOf(LPCSTR name) { return HolderOf(name, Hold::Any); }

}  // namespace portlink
