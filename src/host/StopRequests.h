// Serving until the user asks the program to end: Ctrl+C, Ctrl+Break, the console
// closing or the system shutting down; on Linux SIGINT, SIGHUP and SIGTERM, which the
// platform layer hands on as those console events.
#pragma once

#include "PortHost.h"
#include "PortLink.h"

namespace portlink {

// While it lives, a stop request asks `host` to stop (PortHost::RequestStop) and, for a
// host that hands its accesses on, first asks `onward` to stop too (PortLink::RequestStop):
// an access that waits for the onward host is given up, so that the serving stops however
// long that host takes. Made before the host says it serves, so that a request right after
// that is never missed, and gone however the serving ends, so that a late request never
// reaches a host that is gone.
class StopRequestRoute {
 public:
  explicit StopRequestRoute(PortHost& host, PortLink* onward = nullptr);
  StopRequestRoute(const StopRequestRoute&) = delete;
  StopRequestRoute& operator=(const StopRequestRoute&) = delete;
  ~StopRequestRoute();
};

}  // namespace portlink
