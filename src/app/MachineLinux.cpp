#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "Machine.h"

namespace portlink {

MachineDescription DescribeMachine() {
  MachineDescription machine;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; machine.cpuModel.empty() && std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) machine.cpuModel = line.substr(line.find(':') + 2);
  }
  machine.cpuCount = std::thread::hardware_concurrency();
  utsname system{};
  if (uname(&system) == 0) {
    machine.os = std::string(system.sysname) + " " + system.release + " " + system.machine;
  }
  return machine;
}

int TerminalWidth() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace portlink
