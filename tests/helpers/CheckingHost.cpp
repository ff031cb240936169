// checking-host PREFIX: a port host that checks every access it serves. It expects a
// write to the data register carrying 1, 2, 3, ... (modulo 256), each followed by a read
// of it, and answers the read with the value written. It says "ready" once it holds the
// link's objects and, when its standard input ends, "served N mismatches M".
#include <iostream>
#include <string>
#include <thread>

#include "PortHost.h"
#include "StandardStreams.h"
#include "RegisterModel.h"

int main(int argc, char** argv) {
  UseBinaryStandardStreams();
  if (argc != 2) return 2;
  PortHost host(argv[1]);
  std::thread stopAtEndOfInput([&host] {
    for (std::string line; std::getline(std::cin, line);) {
    }
    host.RequestStop();
  });
  std::cout << "ready" << std::endl;

  RegisterModel registers;
  long served = 0;
  long mismatches = 0;
  bool readDue = false;
  std::uint8_t expected = 1;
  host.Serve([&](const PortAccess& access) {
    ++served;
    const bool rightRegister = access.portIndex == 0 && access.span == 1000000;
    if (access.isWrite) {
      if (readDue || !rightRegister || access.writeValue != expected) ++mismatches;
      expected = static_cast<std::uint8_t>(access.writeValue + 1);
      readDue = true;
    } else {
      if (!readDue || !rightRegister) ++mismatches;
      readDue = false;
    }
    return registers.Serve(access);
  });
  stopAtEndOfInput.join();
  std::cout << "served " << served << " mismatches " << mismatches << std::endl;
  return 0;
}
