/*
 * Opens object files by name and keeps their descriptors in one list, so that a lock or an open
 * file outlasts the call that made it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "HelperPlatform.h"
#include "ObjectLayout.h"
#include "UniqueFd.h"

namespace portlink {

namespace {
std::vector<UniqueFd> heldFiles;  // until the helper ends
}

std::string HoldObjectFile(const std::string& name, bool exclusive) {
  UniqueFd file(open(ObjectFilePath(name).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_len = 1;
  // F_OFD_SETLK does not wait: a conflicting lock held elsewhere gives "fail lock" at once.
  if (!file.IsValid() || fcntl(file.Get(), F_OFD_SETLK, &lock) != 0) return "fail lock";
  heldFiles.push_back(std::move(file));
  return "ok";
}

std::string OpenObjectFile(const std::string& name) {
  UniqueFd file(open(ObjectFilePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.IsValid()) return "fail open";
  heldFiles.push_back(std::move(file));
  return "ok";
}

bool BecomeUser(unsigned long uid) {
  const auto id = static_cast<uid_t>(uid);
  // The group goes first, since after setuid the process may no longer have the right to change
  // it.
  return setgid(id) == 0 && setuid(id) == 0;
}

}  // namespace portlink
