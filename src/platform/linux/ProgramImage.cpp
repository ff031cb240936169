/*
 * Asks the kernel for the running program's file name, and the dynamic loader for how far a code
 * address lies from its module's load base.
 */
#include "ProgramImage.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>

namespace portlink {

std::string ProgramFileName() {
  std::array<char, 4096> path{};
  // readlink adds no terminating null, so the length it returns marks where the path ends.
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return "?";
  const std::string full(path.data(), static_cast<std::size_t>(length));
  return full.substr(full.find_last_of('/') + 1);
}

std::uint32_t ImageOffset(const void* code) {
  Dl_info info{};
  if (code == nullptr || dladdr(code, &info) == 0 || info.dli_fbase == nullptr) return 0;
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code) -
                                    reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

}  // namespace portlink
