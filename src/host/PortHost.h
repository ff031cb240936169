// The port host's side of the link: serve accesses with a register model of your own.
//
//   PortHost host("Port1");
//   host.Serve([&](const PortAccess& access) { return registers.Serve(access); });
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Port_SMDef.h"
#include "RoleClaim.h"

struct PortAccess {
  bool isWrite;
  std::uint8_t portIndex;   // 0, 1, 2 for 0x378, 0x379, 0x37A
  std::uint8_t writeValue;  // meaningful for writes only
  std::int64_t span;
};

// Serves one access; what it returns is the answer to a read (ignored for a write).
using AccessHandler = std::function<std::uint8_t(const PortAccess&)>;

class PortHost {
 public:
  // Claims the host's role on the link under `prefix` (raises Exception when another
  // host holds it, before anything of the link is touched), then opens or creates the
  // link's three objects; raises Exception when one cannot be had, with the failing
  // object's own last-error code.
  explicit PortHost(const std::string& prefix);

  // Serves accesses, one turn each, until RequestStop.
  void Serve(const AccessHandler& handler);

  // Waits for one access and serves it; false, with nothing served, once a stop was
  // requested.
  bool ServeOne(const AccessHandler& handler);

  // Makes Serve return soon. Safe to call from a signal handler or another thread.
  void RequestStop() noexcept;

 private:
  THandledObject claim_;
  PortObjects objects_;
  std::atomic<bool> stopRequested_{false};
};
