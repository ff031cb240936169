#include "StopRequests.h"
#include "WindowsApi.h"

namespace {

// The host that a console event stops, while it serves.
std::atomic<PortHost*> servingHost{nullptr};

// Runs on a thread of its own. What the serving loop has not let go of by the time the
// process ends (the console closing ends it soon), Windows closes itself.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (PortHost* host = servingHost.load()) host->RequestStop();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void ServeUntilStopRequested(PortHost& host, const AccessHandler& handler) {
  servingHost.store(&host);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  host.Serve(handler);
  servingHost.store(nullptr);
}
