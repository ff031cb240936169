// The thread's CPU mask, through sched_getaffinity and sched_setaffinity.
#include <sched.h>

#include <cerrno>
#include <cstring>

#include "CpuList.h"

namespace portlink {

std::vector<unsigned> AllowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<unsigned> cpus;
  // The zero asks for the calling thread's mask. A failed call gives the same empty list as a mask
  // with no CPU set.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

bool RunOnCpus(const std::vector<unsigned>& cpus, std::string& error) {
  cpu_set_t wanted;
  CPU_ZERO(&wanted);
  for (const unsigned cpu : cpus) {
    // ParseCpuList lets numbers through up to 65535, while cpu_set_t holds CPU_SETSIZE bits, so a
    // larger one must stop here, before CPU_SET.
    if (cpu >= CPU_SETSIZE) {
      error = std::strerror(EINVAL);
      return false;
    }
    CPU_SET(cpu, &wanted);
  }
  if (sched_setaffinity(0, sizeof wanted, &wanted) == 0) return true;
  error = std::strerror(errno);
  return false;
}

}  // namespace portlink
