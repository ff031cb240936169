// port-link: looks at the port links on this machine and cleans up after processes that
// are gone.
#include "LinkCommand.h"
#include "UnhandledError.h"

int main(int argc, char** argv) {
  return portlink::RunReportingErrors([&] { return portlink::RunLinkCommand(argc, argv); });
}
