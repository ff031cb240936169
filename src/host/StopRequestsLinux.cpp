#include <csignal>

#include "StopRequests.h"

namespace {

// The host that a stop signal stops, while it serves.
std::atomic<PortHost*> servingHost{nullptr};

void OnStopSignal(int) {
  if (PortHost* host = servingHost.load()) host->RequestStop();
}

}  // namespace

void ServeUntilStopRequested(PortHost& host, const AccessHandler& handler) {
  servingHost.store(&host);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  host.Serve(handler);
  servingHost.store(nullptr);
}
