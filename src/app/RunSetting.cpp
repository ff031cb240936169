/*
 * Gathers the date, the machine and the host holding the link's claim at the moment of the call.
 */
#include "RunSetting.h"

#include <ctime>

#include "PortObjects.h"
#include "RoleClaim.h"

namespace portlink {

namespace {

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  // The text takes 20 characters and its terminator, so 32 is enough.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

}  // namespace

RunSetting DescribeRunSetting(const std::string& prefix) {
  return {UtcNow(), DescribeMachine(),
          DescribeClaimHolder(PortObjectName(prefix, kHostClaimSuffix))};
}

}  // namespace portlink
