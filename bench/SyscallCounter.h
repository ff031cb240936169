// Counts the system calls this process makes, where the kernel lets perf events count
// the raw_syscalls:sys_enter tracepoint.
#pragma once

#include <cstdint>
#include <optional>

namespace portlink {

class SyscallCounter {
 public:
  SyscallCounter();
  SyscallCounter(const SyscallCounter&) = delete;
  SyscallCounter& operator=(const SyscallCounter&) = delete;
  ~SyscallCounter();

  // Whether calls can be counted on this machine.
  bool CanCount() const { return fd_ >= 0; }

  void Start();
  // The calls since Start, or nullopt where they cannot be counted here.
  std::optional<std::uint64_t> Stop();

 private:
  int fd_ = -1;
};

}  // namespace portlink
