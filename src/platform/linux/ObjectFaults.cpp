/*
 * Turns the failure to open named objects into advice for the user, by looking at the file system
 * at the time of the call. Checks go from the whole directory to the single names; only the last,
 * on free space, depends on the error code. An empty string means no cause was found.
 */
#include "ObjectFaults.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "ObjectLayout.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

std::string UserText(uid_t uid) {
  // The reentrant form: a library's caller may look users up on other threads.
  passwd entry{};
  passwd* user = nullptr;
  std::array<char, 4096> buffer{};
  // An unknown uid also returns 0 but leaves `user` null, so both are tested; any failure falls
  // back to the bare number.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) == 0 && user != nullptr) {
    return std::string(user->pw_name) + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  // The mask drops the file type bits: 0100644 becomes "0644". At most four digits and the
  // terminator are written.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

const char* KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  return "a file of another kind";
}

std::string ObjectDirectory() {
  const std::string prefix(kObjectPathPrefix);
  return prefix.substr(0, prefix.rfind('/'));
}

// What stands at one name and keeps this process out; empty when nothing does.
std::string FileInTheWay(const std::string& name) {
  const std::string path = ObjectFilePath(name);
  struct stat status {};
  // As the open uses O_NOFOLLOW, lstat looks at a link itself, not its target.
  if (lstat(path.c_str(), &status) != 0) return {};
  const std::string owner =
      "owned by " + UserText(status.st_uid) + ", mode " + ModeText(status.st_mode);
  // The type comes first: a symbolic link usually shows mode 0777 and would otherwise be reported
  // for its permissions. IsTrustworthy refuses on the same three conditions.
  if (!S_ISREG(status.st_mode)) {
    return path + " is " + KindText(status.st_mode) + " (" + owner +
           "), not an object's file: remove it, or use another prefix";
  }
  if (status.st_uid != geteuid()) {
    return path + " is " + owner + ", but this process runs as " + UserText(geteuid()) +
           ": run both sides as one user, or remove it if it is a leftover (port-link clean "
           "as its owner, or rm as root)";
  }
  // 0640 & 077 leaves 040, so it is refused; 0600 leaves 0.
  if ((status.st_mode & 077) != 0) {
    return path + " is " + owner +
           ", which lets other users in, so it is refused: remove it "
           "(port-link clean, or rm)";
  }
  return {};
}

}  // namespace

std::string ExplainObjectFault(const std::vector<std::string>& names, std::uint32_t code) {
  const std::string directory = ObjectDirectory();
  struct statvfs volume {};
  const bool looked = statvfs(directory.c_str(), &volume) == 0;
  if (looked && (volume.f_flag & ST_RDONLY) != 0) {
    return directory +
           " is mounted read-only, so the link's files cannot be made there: "
           "mount it read-write (as root: mount -o remount,rw " +
           directory + ")";
  }
  for (const std::string& name : names) {
    if (std::string found = FileInTheWay(name); !found.empty()) return found;
  }
  // ErrorFromErrno gives this code for ENOSPC; without `looked` the figures would all be zero.
  if (code == ERROR_NOT_ENOUGH_MEMORY && looked) {
    // Block counts are in units of f_frsize: 16384 blocks of 4096 bytes give 65536 KiB.
    const unsigned long long unit = volume.f_frsize;
    return directory + " has no space left for the link's files (" +
           std::to_string(volume.f_bavail * unit / 1024) + " KiB free of " +
           std::to_string(volume.f_blocks * unit / 1024) +
           " KiB): remove what is not needed there (port-link clean removes what killed "
           "processes left), or make it larger (as root: mount -o remount,size=64M " +
           directory + ")";
  }
  return {};
}

}  // namespace portlink
