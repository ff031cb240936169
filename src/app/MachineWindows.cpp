#include <cstdlib>
#include <thread>

#include "Machine.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

// The CPUs of an affinity mask as a list, "0-3,6".
std::string CpuList(DWORD_PTR mask) {
  std::string list;
  for (unsigned cpu = 0; cpu < sizeof mask * 8; ++cpu) {
    if (!(mask >> cpu & 1)) continue;
    unsigned last = cpu;
    while (last + 1 < sizeof mask * 8 && (mask >> (last + 1) & 1)) ++last;
    if (!list.empty()) list += ",";
    list += std::to_string(cpu);
    if (last > cpu) {
      list += '-';
      list += std::to_string(last);
    }
    cpu = last;
  }
  return list;
}

}  // namespace

MachineDescription DescribeMachine() {
  MachineDescription machine;
  if (const char* identifier = std::getenv("PROCESSOR_IDENTIFIER")) machine.cpuModel = identifier;
  machine.cpuCount = std::thread::hardware_concurrency();
  machine.os = "Windows";
  char name[256] = {};
  DWORD length = sizeof name;
  if (GetComputerNameA(name, &length)) machine.hostname = name;
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    machine.allowedCpus = CpuList(process);
  }
  return machine;
}

// Windows tells no process who else holds a named object short of walking every
// process's handles, which needs the debug privilege; the host stays unknown there.
std::optional<HostDescription> DescribeClaimHolder(const std::string&) { return std::nullopt; }

int TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) {
    return screen.srWindow.Right - screen.srWindow.Left + 1;
  }
  return 80;
}

}  // namespace portlink
