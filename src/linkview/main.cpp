// port-link: looks at the port links on this machine and cleans up after processes that
// are gone.
#include "ErrorReport.h"
#include "LinkCommand.h"

int main(int argc, char** argv) {
  return portlink::RunReportingErrors([&] { return portlink::RunLinkCommand(argc, argv); });
}
