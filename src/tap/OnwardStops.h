// The tap's stop requests on its onward link: a stop that comes while an access waits for
// the onward host gives that access up, so that the tap stops however long that host takes.
#pragma once

#include "PortLink.h"

namespace portlink {

// While it lives, a stop request (the same that StopRequestRoute hands to the tap's host
// side) also asks `onward` to stop (PortLink::RequestStop), then goes on to the routes made
// before it. Made after the host side's route, so that it is asked first.
class OnwardStopRoute {
 public:
  explicit OnwardStopRoute(PortLink& onward);
  OnwardStopRoute(const OnwardStopRoute&) = delete;
  OnwardStopRoute& operator=(const OnwardStopRoute&) = delete;
  ~OnwardStopRoute();
};

}  // namespace portlink
