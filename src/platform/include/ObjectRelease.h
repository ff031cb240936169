// When nobody holds a named object any more, beyond the calls the system has: a holder
// lets go however its process ends, and a watcher learns of it at once.
#pragma once

#include <memory>
#include <string>

#include "WindowsApi.h"

namespace portlink {

class ObjectReleaseWatch {
 public:
  // Watches nothing.
  ObjectReleaseWatch();
  // Sets `event` soon after a holder of the object `name` lets go of it when nobody holds
  // it then, and once at the start when nobody holds it. It may set it more often (the
  // setter looks again). `event` must outlive the watch. A watch that cannot be had, and
  // every watch on Windows (the system does not tell), never sets it.
  ObjectReleaseWatch(const std::string& name, HANDLE event);
  ObjectReleaseWatch(ObjectReleaseWatch&& other) noexcept;
  ObjectReleaseWatch& operator=(ObjectReleaseWatch&& other) noexcept;
  ObjectReleaseWatch(const ObjectReleaseWatch&) = delete;
  ObjectReleaseWatch& operator=(const ObjectReleaseWatch&) = delete;
  ~ObjectReleaseWatch();

  bool IsWatching() const { return watcher_ != nullptr; }

 private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace portlink
