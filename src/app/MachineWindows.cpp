#include <cstdlib>
#include <thread>

#include "Machine.h"
#include "WindowsApi.h"

namespace portlink {

MachineDescription DescribeMachine() {
  MachineDescription machine;
  if (const char* identifier = std::getenv("PROCESSOR_IDENTIFIER")) machine.cpuModel = identifier;
  machine.cpuCount = std::thread::hardware_concurrency();
  machine.os = "Windows";
  return machine;
}

int TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) {
    return screen.srWindow.Right - screen.srWindow.Left + 1;
  }
  return 80;
}

}  // namespace portlink
