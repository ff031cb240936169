// recording-host PREFIX READ_VALUE: a port host that answers every read with READ_VALUE
// ("echo": with what was last written to that register) and prints one line per access
// it serves: "W|R <index> <value> <span>". It says "ready" once it holds the link's
// objects, and stops when its standard input ends.
#include <iostream>
#include <string>

#include "HelperHost.h"
#include "RegisterModel.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool echo = std::string(argv[2]) == "echo";
  const auto readValue = static_cast<std::uint8_t>(echo ? 0 : std::stoul(argv[2], nullptr, 0));
  RegisterModel registers;
  ServeUntilEndOfInput(argv[1], [&](const PortAccess& access) {
    std::cout << (access.isWrite ? "W " : "R ") << int{access.portIndex} << ' '
              << int{access.writeValue} << ' ' << access.span << std::endl;
    const std::uint8_t echoed = registers.Serve(access);
    return echo ? echoed : readValue;
  });
  return 0;
}
