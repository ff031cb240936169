/*
 * Asks the Windows loader for the running program's file name, and for how far a code address lies
 * from the base of the module that holds it.
 */
#include "ProgramImage.h"

#include <array>
#include <cstdint>

#include "WindowsApi.h"

namespace portlink {

std::string ProgramFileName() {
  std::array<char, MAX_PATH + 1> path{};
  const DWORD length =
      GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size() - 1));
  if (length == 0) return "?";
  const std::string full(path.data(), length);
  return full.substr(full.find_last_of("\\/") + 1);
}

std::uint32_t ImageOffset(const void* code) {
  HMODULE module = nullptr;
  // With these flags `code` is taken as an address inside a module, not as a name, and no
  // reference is added, so the handle needs no FreeLibrary.
  if (code == nullptr || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                             static_cast<LPCSTR>(code), &module)) {
    return 0;
  }
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code) -
                                    reinterpret_cast<std::uintptr_t>(module));
}

}  // namespace portlink
