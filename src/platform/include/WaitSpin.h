// Whether waits on an event handle may spin before they sleep, beyond the calls the
// system has. The Linux layer's waits spin while spinning pays (see docs/linux-objects.md);
// turned off, a wait sleeps at once, for a waiter that shares its CPU with its peer or
// must not spend CPU time while it waits. The system's own waits on Windows never spin,
// and there this changes nothing. FALSE, ERROR_INVALID_HANDLE, for a handle that is not an
// event's.
#pragma once

#include "WindowsApi.h"

namespace portlink {

BOOL SetEventWaitsSpin(HANDLE event, BOOL spin);

}  // namespace portlink
