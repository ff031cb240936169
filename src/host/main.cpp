// port-host: the reference port host. Serves the link "Port1" until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>

#include "ErrorReport.h"
#include "Port_SMDef.h"
#include "PortHost.h"
#include "RegisterModel.h"

namespace {

// A stop signal sets the flag and stops the host once there is one. The handler sets
// the flag before it looks for the host and the host is published before the flag is
// read, so a signal at any moment is seen by one side or the other.
std::atomic<bool> stopSignalled{false};
std::atomic<PortHost*> servingHost{nullptr};

void OnStopSignal(int) {
  stopSignalled.store(true);
  if (PortHost* host = servingHost.load()) host->RequestStop();
}

int ServeUntilStopped() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  PortHost host(kDefaultPortPrefix);
  RegisterModel registers;
  servingHost.store(&host);
  if (stopSignalled.load()) host.RequestStop();
  std::puts("port-host: serving Port1");
  std::fflush(stdout);
  host.Serve([&](const PortAccess& access) { return registers.Serve(access); });
  servingHost.store(nullptr);
  return 0;
}

}  // namespace

int main() { return RunReportingErrors(ServeUntilStopped); }
