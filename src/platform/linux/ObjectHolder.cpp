// The exclusive holder of an object's file, found as the system shows it: an OFD lock
// names no process (/proc/locks gives -1), so each process's descriptors are looked at,
// and /proc/PID/fdinfo/FD lists the locks held through that descriptor.
#include "ObjectHolder.h"

#include <dirent.h>
#include <sys/stat.h>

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

// Whether the descriptor's own locks include a write lock ("lock:\t1: OFDLCK ADVISORY WRITE").
bool HoldsWriteLock(const std::string& fdinfoPath) {
  std::ifstream info(fdinfoPath);
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("lock:", 0) == 0 && line.find(" WRITE ") != std::string::npos) return true;
  }
  return false;
}

bool HoldsFile(const std::string& pid, const struct stat& file) {
  const std::string fds = "/proc/" + pid + "/fd";
  const Directory directory(opendir(fds.c_str()));
  if (!directory) return false;
  while (const dirent* entry = readdir(directory.get())) {
    if (!IsNumber(entry->d_name)) continue;
    struct stat opened {};
    if (stat((fds + "/" + entry->d_name).c_str(), &opened) != 0) continue;
    if (opened.st_dev != file.st_dev || opened.st_ino != file.st_ino) continue;
    if (HoldsWriteLock("/proc/" + pid + "/fdinfo/" + entry->d_name)) return true;
  }
  return false;
}

}  // namespace

DWORD ExclusiveHolderOf(LPCSTR name) {
  struct stat file {};
  if (name == nullptr || lstat(ObjectFilePath(name).c_str(), &file) != 0) return 0;
  const Directory processes(opendir("/proc"));
  if (!processes) return 0;
  while (const dirent* entry = readdir(processes.get())) {
    if (IsNumber(entry->d_name) && HoldsFile(entry->d_name, file)) {
      return static_cast<DWORD>(std::strtoul(entry->d_name, nullptr, 10));
    }
  }
  return 0;
}

}  // namespace portlink
