// port-host: the reference port host. Serves the link "Port1" until asked to stop.
#include <cstdio>

#include "ErrorReport.h"
#include "PortHost.h"
#include "Port_SMDef.h"
#include "RegisterModel.h"
#include "StandardStreams.h"
#include "StopRequests.h"

namespace {

int ServeUntilStopped() {
  UseBinaryStandardStreams();
  PortHost host(kDefaultPortPrefix);
  RegisterModel registers;
  std::fputs("port-host: serving Port1\n", stdout);
  std::fflush(stdout);
  ServeUntilStopRequested(host, [&](const PortAccess& access) { return registers.Serve(access); });
  return 0;
}

}  // namespace

int main() { return RunReportingErrors(ServeUntilStopped); }
