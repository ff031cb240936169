// What the results were measured on.
#pragma once

#include <string>

namespace portlink {

struct MachineDescription {
  std::string cpuModel;
  unsigned cpuCount = 0;
  std::string os;
};

MachineDescription DescribeMachine();

// The width of the terminal standard output goes to, or 80 when it is none.
int TerminalWidth();

}  // namespace portlink
