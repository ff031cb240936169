// The C interface's host side: a PortHost behind a handle.
#include <memory>
#include <new>

#include "PortHost.h"
#include "Results.h"
#include "portlink/portlink.h"

// The handles of the interface are its own global types, as the header declares them.
struct portlink_host {
  // Held by value, so the handle owns its host: deleting the handle destroys the PortHost with it.
  portlink::PortHost host;
};

namespace portlink {

namespace {

// read_value is cleared rather than left as the caller had it: a caller that hands the access back
// without setting it answers 0, not the answer before's value.
void CopyOut(const PortAccess& access, portlink_access& out) {
  out.direction = access.isWrite ? PORTLINK_WRITE : PORTLINK_READ;
  out.port_index = access.portIndex;
  out.write_value = access.writeValue;
  out.read_value = 0;
  for (std::uint8_t& unused : out.reserved) unused = 0;
  out.span = access.span;
}

// Writes `access` only when one has arrived; after a time-out or a stop it still holds what the
// caller had in it.
portlink_result Wait(PortHost& host, std::uint32_t timeoutMs, portlink_access& access) {
  PortAccess next{};
  switch (host.WaitForAccess(timeoutMs, next)) {
    case NextAccess::Arrived: CopyOut(next, access); return PORTLINK_OK;
    case NextAccess::TimedOut: return PORTLINK_WAIT_TIMEOUT;
    case NextAccess::Stopped: return PORTLINK_ERROR_CANCELLED;
  }
  // Reached only by a value outside the three cases; without a default, the compiler can warn of a
  // new enumerator left unhandled.
  return PORTLINK_ERROR_INTERNAL;
}

}  // namespace

}  // namespace portlink

extern "C" portlink_result portlink_host_open(const char* prefix, std::uint32_t flags,
                                              portlink_host** host) {
  // Cleared ahead of the checks, so that a refused open leaves null and no stale pointer.
  if (host != nullptr) *host = nullptr;
  // Unknown flag bits are refused, not ignored.
  if (host == nullptr || (flags & ~PORTLINK_HOST_SLEEP_ONLY) != 0) {
    return PORTLINK_ERROR_INVALID_PARAMETER;
  }
  if (const portlink_result invalid = portlink::CheckPrefix(prefix)) return invalid;
  return portlink::Guarded([&]() -> portlink_result {
    // `*host` is set only once the PortHost is built: if its constructor throws, the caller's
    // handle stays null.
    const portlink::HostWaits waits = (flags & PORTLINK_HOST_SLEEP_ONLY) != 0
                                          ? portlink::HostWaits::Sleep
                                          : portlink::HostWaits::SpinThenSleep;
    *host = new portlink_host{portlink::PortHost(prefix, waits)};
    return PORTLINK_OK;
  });
}

extern "C" portlink_result portlink_host_wait(portlink_host* host, std::uint32_t timeout_ms,
                                              portlink_access* access) {
  if (host == nullptr) return PORTLINK_ERROR_INVALID_HANDLE;
  if (access == nullptr) return PORTLINK_ERROR_INVALID_PARAMETER;
  return portlink::Guarded(
      [&]() -> portlink_result { return portlink::Wait(host->host, timeout_ms, *access); });
}

// Only read_value is read from `access`; the other fields play no part in the answer.
extern "C" portlink_result portlink_host_answer(portlink_host* host,
                                                const portlink_access* access) {
  if (host == nullptr) return PORTLINK_ERROR_INVALID_HANDLE;
  if (access == nullptr) return PORTLINK_ERROR_INVALID_PARAMETER;
  return portlink::Guarded([&]() -> portlink_result {
    host->host.Answer(access->read_value);
    return PORTLINK_OK;
  });
}

// `access` goes both ways: its read_value answers the current access before the wait overwrites it
// with the next one.
extern "C" portlink_result portlink_host_answer_and_wait(portlink_host* host,
                                                         portlink_access* access,
                                                         std::uint32_t timeout_ms) {
  if (host == nullptr) return PORTLINK_ERROR_INVALID_HANDLE;
  if (access == nullptr) return PORTLINK_ERROR_INVALID_PARAMETER;
  return portlink::Guarded([&]() -> portlink_result {
    // With no answer due, read_value is ignored and the call only waits.
    if (host->host.AnswerDue()) host->host.Answer(access->read_value);
    return portlink::Wait(host->host, timeout_ms, *access);
  });
}

// A wait that reports the stop returns PORTLINK_ERROR_CANCELLED.
extern "C" void portlink_host_request_stop(portlink_host* host) {
  if (host != nullptr) host->host.RequestStop();
}

// Null is allowed, as delete ignores it; any other handle is invalid afterwards and must not be
// closed twice.
extern "C" void portlink_host_close(portlink_host* host) { delete host; }
