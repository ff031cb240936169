#include "StopRequests.h"

#include <atomic>

#include "WindowsApi.h"

namespace portlink {

namespace {

// The host that a stop request stops, and the link it hands its accesses on to, if any,
// while it serves.
std::atomic<PortHost*> servingHost{nullptr};
std::atomic<PortLink*> onwardLink{nullptr};

// Runs on a thread of its own on Windows and in a signal handler on Linux: it only asks
// the serving loop to stop, which is safe in both. What the loop has not let go of by
// the time the process ends, the system lets go of.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The onward link first: the serving loop may be waiting on it, and ends only once
      // that wait gives up.
      if (PortLink* link = onwardLink.load()) link->RequestStop();
      if (PortHost* host = servingHost.load()) {
        host->RequestStop();
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

StopRequestRoute::StopRequestRoute(PortHost& host, PortLink* onward) {
  onwardLink.store(onward);
  servingHost.store(&host);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequestRoute::~StopRequestRoute() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  servingHost.store(nullptr);
  onwardLink.store(nullptr);
}

}  // namespace portlink
