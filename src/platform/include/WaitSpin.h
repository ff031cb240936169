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

// Whether a waiter on the event that finds its spins lost to a peer waiting for the very
// CPU it spins on moves itself to another CPU (see docs/linux-objects.md); off unless
// turned on. For the side that serves: the peer keeps its CPU. Nothing to do on Windows.
// FALSE, ERROR_INVALID_HANDLE, for a handle that is not an event's.
BOOL SetEventWaiterLeavesSharedCpu(HANDLE event, BOOL leave);

// How many times waiters on the event have moved off a CPU they shared with their peer (as
// above), counted in the event itself, so that every process holding it sees the count;
// it wraps. For the peer: a change says the waiter now runs elsewhere. Always 0 on Windows.
// 0, ERROR_INVALID_HANDLE, for a handle that is not an event's.
DWORD EventWaiterMoves(HANDLE event);

// A wait on `event` that would skip its spin (its spins were lately lost, so it goes
// straight to sleep) spins all the same once the waiter on `peerEvent`, the peer this
// process wakes through it, has moved off their shared CPU since the last such wait: the
// peer answers from another CPU now, and a waiter asleep would be woken beside it again.
// For the side that is served; nullptr: no peer. Nothing to do on Windows. FALSE,
// ERROR_INVALID_HANDLE, for a handle that is not an event's.
BOOL SetEventSpinsAfterPeerMoves(HANDLE event, HANDLE peerEvent);

}  // namespace portlink
