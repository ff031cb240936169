// Serving until the user asks the program to end: Ctrl+C, Ctrl+Break, the console
// closing or the system shutting down; on Linux SIGINT, SIGHUP and SIGTERM, which the
// platform layer hands on as those console events.
#pragma once

#include "PortHost.h"

namespace portlink {

// While it lives, a stop request asks `host` to stop (PortHost::RequestStop). Made before
// the host says it serves, so that a request right after that is never missed, and gone
// however the serving ends, so that a late request never reaches a host that is gone.
class StopRequestRoute {
 public:
  explicit StopRequestRoute(PortHost& host);
  StopRequestRoute(const StopRequestRoute&) = delete;
  StopRequestRoute& operator=(const StopRequestRoute&) = delete;
  ~StopRequestRoute();
};

}  // namespace portlink
