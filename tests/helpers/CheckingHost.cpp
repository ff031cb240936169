// checking-host PREFIX: a port host that checks every access it serves. It expects a
// write to the data register carrying 1, 2, 3, ... (modulo 256), each followed by a read
// of it, and answers the read with the value written. It says "ready" once it holds the
// link's objects and, when its standard input ends, "served N mismatches M".
#include <iostream>

#include "HelperHost.h"
#include "PortObjects.h"
#include "RegisterModel.h"

namespace portlink {
namespace {

int RunProgram(int argc, char** argv) {
  if (argc != 2) return 2;
  RegisterModel registers;
  long served = 0;
  long mismatches = 0;
  bool readDue = false;
  std::uint8_t expected = 1;
  ServeUntilEndOfInput(argv[1], [&](const PortAccess& access) {
    ++served;
    const bool rightRegister = access.Target() == kDataRegister && access.span == kSpan;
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
  std::cout << "served " << served << " mismatches " << mismatches << std::endl;
  return 0;
}

}  // namespace
}  // namespace portlink

int main(int argc, char** argv) { return portlink::RunProgram(argc, argv); }
