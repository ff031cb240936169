// The holders of objects' files, found as the system shows them: an OFD lock names no
// process (/proc/locks gives -1), so each process's descriptors are looked at, and
// /proc/PID/fdinfo/FD lists the locks held through that descriptor. A file is known by
// device and inode: a process in another mount namespace (a /dev/shm of its own) that has
// a file of the same path open holds another object.
#include "ObjectHolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "ObjectLayout.h"

namespace portlink {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

using FileId = std::pair<dev_t, ino_t>;

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// Whether the descriptor's own locks hold the object as `kind` says: a shared or an
// exclusive lock for any hold, an exclusive one ("lock:\t1: OFDLCK ADVISORY WRITE") for an
// exclusive hold. A descriptor open without a lock (a watch of the file) holds nothing.
bool HoldsLock(const std::string& fdinfoPath, HoldKind kind) {
  std::ifstream info(fdinfoPath);
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("lock:", 0) != 0) continue;
    if (kind == HoldKind::Any || line.find(" WRITE ") != std::string::npos) return true;
  }
  return false;
}

// Whether the descriptor's link names a file called as objects' files are, wherever the
// process sees their folder. Only such a file is asked for its device and inode: asking a
// file of another file system (a network one, say) may wait on it.
bool NamesAnObjectFile(const std::string& descriptor) {
  static constexpr std::string_view kFilePrefix =
      kObjectPathPrefix.substr(kObjectPathPrefix.rfind('/') + 1);
  std::array<char, PATH_MAX> target{};
  const ssize_t length = readlink(descriptor.c_str(), target.data(), target.size() - 1);
  if (length <= 0) return false;
  const std::string_view path(target.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash != std::string_view::npos && path.substr(slash + 1).starts_with(kFilePrefix);
}

// Which of `files` the process `pid` holds as `kind` says, each once.
std::vector<FileId> FilesHeldBy(const std::string& pid,
                                const std::map<FileId, std::vector<std::string>>& files,
                                HoldKind kind) {
  const std::string fds = "/proc/" + pid + "/fd";
  const Directory directory(opendir(fds.c_str()));
  if (!directory) return {};  // gone, or another user's
  std::vector<FileId> held;
  while (const dirent* entry = readdir(directory.get())) {
    if (!IsNumber(entry->d_name)) continue;
    const std::string descriptor = fds + "/" + entry->d_name;
    struct stat opened {};
    if (!NamesAnObjectFile(descriptor) || stat(descriptor.c_str(), &opened) != 0) continue;
    const FileId file{opened.st_dev, opened.st_ino};
    if (!files.contains(file)) continue;
    if (HoldsLock("/proc/" + pid + "/fdinfo/" + entry->d_name, kind)) held.push_back(file);
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return held;
}

ObjectHolder Describe(const std::string& pid) {
  const std::string base = "/proc/" + pid;
  ObjectHolder holder;
  holder.pid = std::stol(pid);
  std::ifstream comm(base + "/comm");
  std::getline(comm, holder.program);
  struct stat status {};
  if (stat(base.c_str(), &status) == 0) holder.uid = status.st_uid;
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink(base + "/exe", error);
  if (!error) holder.executable = executable.string();
  std::ifstream cmdline(base + "/cmdline", std::ios::binary);
  for (std::string argument; std::getline(cmdline, argument, '\0');) {
    holder.command.push_back(argument);
  }
  return holder;
}

}  // namespace

std::map<std::string, std::vector<ObjectHolder>> HoldersOfEach(
    const std::vector<std::string>& names, HoldKind kind) {
  std::map<std::string, std::vector<ObjectHolder>> holders;
  std::map<FileId, std::vector<std::string>> namesByFile;
  for (const std::string& name : names) {
    if (!holders.try_emplace(name).second) continue;  // asked twice
    struct stat file {};
    if (lstat(ObjectFilePath(name).c_str(), &file) == 0) {
      namesByFile[{file.st_dev, file.st_ino}].push_back(name);
    }
  }
  if (namesByFile.empty()) return holders;
  const Directory processes(opendir("/proc"));
  if (!processes) return holders;
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(processes.get())) {
    if (!IsNumber(entry->d_name) || (kind == HoldKind::Any && entry->d_name == self)) continue;
    const std::vector<FileId> held = FilesHeldBy(entry->d_name, namesByFile, kind);
    if (held.empty()) continue;
    const ObjectHolder holder = Describe(entry->d_name);
    for (const FileId& file : held) {
      for (const std::string& name : namesByFile.at(file)) holders[name].push_back(holder);
    }
  }
  return holders;
}

}  // namespace portlink
