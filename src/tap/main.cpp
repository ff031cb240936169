// port-tap: between a program and its host, handing each access on and recording it.
#include "PortTap.h"
#include "UnhandledError.h"

int main(int argc, char** argv) {
  return portlink::RunReportingErrors([&] { return portlink::RunPortTap(argc, argv); });
}
