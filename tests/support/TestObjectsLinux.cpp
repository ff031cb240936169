/*
 * Turns an object's name into its file path to check or unlink it, and counts open descriptors
 * from /proc.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ObjectLayout.h"
#include "TestObjects.h"

namespace portlink {

bool ObjectExists(const std::string& name) {
  struct stat status {};
  return lstat(ObjectFilePath(name).c_str(), &status) == 0;
}

long OwnOpenHandles() {
  long count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count;
}

// A missing file only makes unlink fail, which is ignored, so TearDown can call this for names
// already gone.
void RemoveLeftover(const std::string& name) { unlink(ObjectFilePath(name).c_str()); }

}  // namespace portlink
