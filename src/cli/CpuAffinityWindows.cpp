// The process's CPU mask, through GetProcessAffinityMask and SetProcessAffinityMask: the
// CPUs of its processor group, at most 64.
#include "WindowsApi.h"

#include "CpuList.h"

namespace portlink {

std::vector<unsigned> AllowedCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  std::vector<unsigned> cpus;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return cpus;
  for (unsigned cpu = 0; cpu < sizeof(DWORD_PTR) * 8; ++cpu) {
    if ((process >> cpu & 1) != 0) cpus.push_back(cpu);
  }
  return cpus;
}

bool RunOnCpus(const std::vector<unsigned>& cpus, std::string& error) {
  DWORD_PTR mask = 0;
  for (const unsigned cpu : cpus) {
    if (cpu >= sizeof(DWORD_PTR) * 8) {
      error = "no such CPU in this processor group";
      return false;
    }
    mask |= DWORD_PTR{1} << cpu;
  }
  if (SetProcessAffinityMask(GetCurrentProcess(), mask)) return true;
  error = "the system's error " + std::to_string(GetLastError());
  return false;
}

}  // namespace portlink
