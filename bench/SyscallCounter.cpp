/*
 * Counts system calls with a perf event on the kernel's sys_enter tracepoint, opened at
 * construction and switched on and off by Start and Stop. A negative fd_ marks counting as
 * unavailable and turns both into no-ops.
 */
#include "SyscallCounter.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

namespace portlink {

namespace {

// The running kernel assigns the id, so it is read from whichever of the two tracefs paths opens.
std::optional<std::uint64_t> TracepointId() {
  for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                           "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
    std::ifstream file(path);
    std::uint64_t id = 0;
    if (file >> id) return id;
  }
  return std::nullopt;
}

}  // namespace

SyscallCounter::SyscallCounter() {
  const auto id = TracepointId();
  if (!id) return;
  perf_event_attr attributes{};
  attributes.type = PERF_TYPE_TRACEPOINT;
  attributes.size = sizeof attributes;
  attributes.config = *id;
  attributes.disabled = 1;
  // Pid 0 and CPU -1 follow the calling thread on every CPU; other threads are not counted.
  fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
}

SyscallCounter::~SyscallCounter() {
  if (fd_ >= 0) close(fd_);
}

void SyscallCounter::Start() {
  if (fd_ < 0) return;
  ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
  ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
}

std::optional<std::uint64_t> SyscallCounter::Stop() {
  if (fd_ < 0) return std::nullopt;
  ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
  std::uint64_t count = 0;
  if (read(fd_, &count, sizeof count) != sizeof count) return std::nullopt;
  // Five calls since Start read as 6 and return 5; the test for 0 keeps the unsigned count from
  // wrapping.
  return count > 0 ? count - 1 : 0;  // the disabling ioctl counts itself
}

}  // namespace portlink
