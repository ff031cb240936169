// The machine from /proc, /sys and uname; a link's host as the platform layer finds the
// holder of its claim, and /proc tells its working directory, CPUs and libraries to its own
// user and root.
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <system_error>
#include <thread>

#include "Machine.h"
#include "ObjectHolder.h"

namespace portlink {

namespace {

std::optional<std::string> FirstLineOf(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line) || line.empty()) return std::nullopt;
  return line;
}

// "Cpus_allowed_list" of /proc/<process>/status.
std::string AllowedCpus(const std::string& process) {
  std::ifstream status("/proc/" + process + "/status");
  const std::string key = "Cpus_allowed_list:";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size()));
  }
  return {};
}

// The script of an interpreter with these arguments (command line after the program),
// resolved against the process's working directory: a host is known by it, not by how its
// path was typed.
std::optional<std::string> InterpreterScript(const std::string& pid,
                                             const std::vector<std::string>& arguments,
                                             const std::filesystem::path& executable) {
  for (const std::string& word : arguments) {
    if (word.starts_with("--")) return std::nullopt;
    if (word.starts_with("-")) continue;
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::read_symlink("/proc/" + pid + "/cwd", error);
    if (error) return std::nullopt;
    const std::filesystem::path script = std::filesystem::canonical(cwd / word, error);
    if (error || !std::filesystem::is_regular_file(script, error) || script == executable) {
      return std::nullopt;
    }
    return script.string();
  }
  return std::nullopt;
}

HostDescription DescribeHost(const ObjectHolder& holder) {
  const std::string pid = std::to_string(holder.pid);
  HostDescription host;
  host.pid = holder.pid;
  host.command = holder.command;
  host.executable = holder.executable;
  const std::filesystem::path executable(holder.executable);
  if (!holder.executable.empty()) {
    host.program = executable.filename().string();
  } else if (!host.command.empty()) {
    host.program = host.command.front();
  }
  if (!host.command.empty()) {
    host.script = InterpreterScript(
        pid, std::vector<std::string>(host.command.begin() + 1, host.command.end()), executable);
  }
  host.allowedCpus = AllowedCpus(pid);
  // A host on the C library has it mapped under its versioned name.
  std::ifstream maps("/proc/" + pid + "/maps");
  const std::regex library(R"(libportlink\.so\.([0-9]+\.[0-9]+\.[0-9]+)$)");
  for (std::string line; !host.libraryVersion && std::getline(maps, line);) {
    std::smatch match;
    if (std::regex_search(line, match, library)) host.libraryVersion = match[1].str();
  }
  return host;
}

}  // namespace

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
    machine.kernel = system.release;
    machine.hostname = system.nodename;
  }
  machine.clockSource =
      FirstLineOf("/sys/devices/system/clocksource/clocksource0/current_clocksource");
  machine.cpuGovernor = FirstLineOf("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
  machine.allowedCpus = AllowedCpus("self");
  return machine;
}

std::optional<HostDescription> DescribeClaimHolder(const std::string& claimName) {
  const std::vector<ObjectHolder> holders = HoldersOf(claimName);
  if (holders.empty()) return std::nullopt;
  return DescribeHost(holders.front());
}

int TerminalWidth() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace portlink
