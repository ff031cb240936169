// port-trace: a port link trace between pcapng and its text form.
#include "TraceCommand.h"
#include "UnhandledError.h"

int main(int argc, char** argv) {
  return portlink::RunReportingErrors([&] { return portlink::RunTraceCommand(argc, argv); });
}
