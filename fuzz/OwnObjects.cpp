/*
 * Names a process's objects by its process id, and finds those left behind by looking for that
 * same prefix in the directory listing.
 */
#include "OwnObjects.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace portlink::fuzz {

const std::string& OwnPrefix() {
  static const std::string prefix = "fuzz" + std::to_string(getpid()) + "-";
  return prefix;
}

void AbortOnLeftovers() {
  // The layer's files are "kobj.<name>" in /dev/shm (docs/linux-objects.md).
  const std::string own = "kobj." + OwnPrefix();
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir("/dev/shm"), closedir);
  if (!directory) return;
  bool left = false;
  while (const dirent* entry = readdir(directory.get())) {
    if (std::string_view(entry->d_name).starts_with(own)) {
      std::fprintf(stderr, "left behind: /dev/shm/%s\n", entry->d_name);
      // The loop goes on, so that every leftover is named before the abort.
      left = true;
    }
  }
  if (left) std::abort();
}

}  // namespace portlink::fuzz
