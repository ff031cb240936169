// Told, between the slices of an access's wait, that the host has not answered yet: what
// it does then (a message to the user, a note for a verdict) stays out of the accesses
// that are answered at once.
#pragma once

#include "WindowsApi.h"

namespace portlink {

struct HostWait {
  DWORD waitedMs;    // how long this access has waited so far
  bool hostClaimed;  // a host has held its role's claim since the link was opened
  bool accessTaken;  // a host that marks its turns has taken this access
};

class WaitObserver {
 public:
  virtual void StillWaiting(const HostWait& wait) noexcept = 0;

 protected:
  WaitObserver() = default;
  WaitObserver(const WaitObserver&) = default;
  WaitObserver& operator=(const WaitObserver&) = default;
  ~WaitObserver() = default;
};

}  // namespace portlink
