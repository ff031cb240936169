// recording-host PREFIX READ_VALUE: a port host that answers every read with READ_VALUE
// ("echo": with what was last written to that register) and prints one line per access
// it serves: "W|R <index> <value> <span>". It says "ready" once it holds the link's
// objects, and stops when its standard input ends.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "PortHost.h"
#include "StandardStreams.h"
#include "RegisterModel.h"

int main(int argc, char** argv) {
  UseBinaryStandardStreams();
  if (argc != 3) return 2;
  PortHost host(argv[1]);
  const bool echo = std::string(argv[2]) == "echo";
  const auto readValue = static_cast<std::uint8_t>(echo ? 0 : std::stoul(argv[2], nullptr, 0));
  RegisterModel registers;
  std::thread stopAtEndOfInput([&host] {
    for (std::string line; std::getline(std::cin, line);) {
    }
    host.RequestStop();
  });
  std::cout << "ready" << std::endl;
  host.Serve([&](const PortAccess& access) {
    std::cout << (access.isWrite ? "W " : "R ") << int{access.portIndex} << ' '
              << int{access.writeValue} << ' ' << access.span << std::endl;
    const std::uint8_t echoed = registers.Serve(access);
    return echo ? echoed : readValue;
  });
  stopAtEndOfInput.join();
  return 0;
}
