// What the results were measured on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace portlink {

// Fields the system does not tell are left empty (strings) or unset.
struct MachineDescription {
  std::string cpuModel;
  unsigned cpuCount = 0;
  std::string os;
  std::string kernel;
  std::string hostname;
  std::optional<std::string> clockSource;  // the kernel's clock source, where it names one
  std::optional<std::string> cpuGovernor;  // CPU 0's frequency governor, where there is one
  std::string allowedCpus;                 // the CPUs this process may run on, as a list "0-3,6"
};

MachineDescription DescribeMachine();

// The process that holds a link's host claim, as the system tells of it.
struct HostDescription {
  long pid = 0;
  std::string program;               // its executable's file name
  std::string executable;            // its executable's real path; empty where unknown
  std::vector<std::string> command;  // its command line, program name first
  // The real path of the script an interpreter runs: the first argument after the
  // interpreter's one-dash options, where it is a file other than the executable.
  std::optional<std::string> script;
  std::string allowedCpus;
  std::optional<std::string> libraryVersion;  // of the libportlink it has loaded, if any
};

// The holder of the named object `claimName`, or nothing where it cannot be found (gone,
// another user's, or a system that does not say who holds an object).
std::optional<HostDescription> DescribeClaimHolder(const std::string& claimName);

// The width of the terminal standard output goes to, or 80 when it is none.
int TerminalWidth();

}  // namespace portlink
