/*
 * Tallies accesses per register, or in one shared count for those outside the served range, and
 * records the service time of both kinds. Report turns these totals into text, so its served
 * figure also includes the out-of-range accesses.
 */
#include "ServiceStats.h"

#include "LatencySummary.h"

namespace portlink {

void ServiceStats::Count(const PortAccess& access, std::chrono::nanoseconds serviceTime) {
  if (access.Target().IsServed()) {
    RegisterCounts& counts = registers_[access.portIndex];
    ++(access.isWrite ? counts.writes : counts.reads);
  } else {
    ++outOfRange_;
  }
  serviceTime_.Record(static_cast<std::uint64_t>(serviceTime.count()));
}

std::vector<std::string> ServiceStats::Report() const {
  // Read with the same index as registers_, so the names must stay in portIndex order.
  constexpr const char* kRegisterNames[] = {"0x378 data", "0x379 status", "0x37A control"};
  std::vector<std::string> lines;
  lines.push_back("served " + std::to_string(serviceTime_.Count()) + " accesses");
  for (std::size_t index = 0; index < registers_.size(); ++index) {
    lines.push_back("  " + std::string(kRegisterNames[index]) + ": " +
                    std::to_string(registers_[index].writes) + " writes, " +
                    std::to_string(registers_[index].reads) + " reads");
  }
  if (outOfRange_ != 0) {
    lines.push_back("  other registers: " + std::to_string(outOfRange_) + " accesses");
  }
  lines.push_back("service time: " + FormatSummary(serviceTime_));
  return lines;
}

}  // namespace portlink
