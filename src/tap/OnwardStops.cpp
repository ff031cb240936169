#include "OnwardStops.h"

#include <atomic>

#include "WindowsApi.h"

namespace portlink {

namespace {

// The onward link that a stop request reaches, while the tap serves.
std::atomic<PortLink*> onwardLink{nullptr};

// On a thread of its own on Windows and in a signal handler on Linux: it only sets the
// link's stop flag. Not handled here: the host side's route ends the serving.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (PortLink* link = onwardLink.load()) link->RequestStop();
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

OnwardStopRoute::OnwardStopRoute(PortLink& onward) {
  onwardLink.store(&onward);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

OnwardStopRoute::~OnwardStopRoute() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  onwardLink.store(nullptr);
}

}  // namespace portlink
