// What port-host served, for --stats: accesses per register and its own service time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "LatencyHistogram.h"
#include "PortHost.h"

namespace portlink {

class ServiceStats {
 public:
  void Count(const PortAccess& access, std::chrono::nanoseconds serviceTime);
  // "served N accesses", one line per register, and the service time's figures.
  std::vector<std::string> Report() const;

 private:
  struct RegisterCounts {
    std::uint64_t writes = 0;
    std::uint64_t reads = 0;
  };
  std::array<RegisterCounts, PortRegister::kCount> registers_{};
  std::uint64_t outOfRange_ = 0;
  LatencyHistogram serviceTime_;
};

}  // namespace portlink
