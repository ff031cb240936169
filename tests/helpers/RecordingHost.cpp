// recording-host PREFIX READ_VALUE [FIRST_ANSWER_AFTER_MS]: a port host that answers every
// read with READ_VALUE ("echo": with what was last written to that register) and prints
// one line per access it serves: "W|R <index> <value> <span>"; the first access is answered
// only after FIRST_ANSWER_AFTER_MS. It says "ready" once it holds the link's objects, and
// stops when its standard input ends.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "HelperHost.h"
#include "RegisterModel.h"

namespace portlink {
namespace {

int RunProgram(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  auto firstAnswerAfter = std::chrono::milliseconds(argc == 4 ? std::stol(argv[3]) : 0);
  const bool echo = std::string(argv[2]) == "echo";
  const auto readValue = static_cast<std::uint8_t>(echo ? 0 : std::stoul(argv[2], nullptr, 0));
  RegisterModel registers;
  ServeUntilEndOfInput(argv[1], [&](const PortAccess& access) {
    std::cout << (access.isWrite ? "W " : "R ") << int{access.portIndex} << ' '
              << int{access.writeValue} << ' ' << access.span << std::endl;
    const std::uint8_t echoed = registers.Serve(access);
    std::this_thread::sleep_for(std::exchange(firstAnswerAfter, std::chrono::milliseconds(0)));
    return echo ? echoed : readValue;
  });
  return 0;
}

}  // namespace
}  // namespace portlink

int main(int argc, char** argv) { return portlink::RunProgram(argc, argv); }
