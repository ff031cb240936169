/*
 * Adds to a failed link opening what ExplainObjectFault finds about the link's objects, asking it
 * with the names in order of likely blame and the error's code.
 */
#include "LinkFaults.h"

#include <utility>
#include <vector>

#include "ObjectFaults.h"
#include "PortObjects.h"
#include "RoleClaim.h"

namespace portlink {

namespace {

// The link's names, those that `message` names first: the object that failed is the one
// to tell of.
std::vector<std::string> NamesFirstIn(const std::string& prefix, const std::string& message) {
  // Both lists keep the suffix order below, and names the message lacks still follow.
  std::vector<std::string> named;
  std::vector<std::string> others;
  for (const char* suffix : {kHostClaimSuffix, kProgramClaimSuffix, kProgramEventSuffix,
                             kHostEventSuffix, kRegionSuffix}) {
    std::string name = PortObjectName(prefix, suffix);
    (message.find(name) != std::string::npos ? named : others).push_back(std::move(name));
  }
  named.insert(named.end(), others.begin(), others.end());
  return named;
}

}  // namespace

std::string ExplainLinkFault(const std::string& prefix, std::uint32_t code) {
  // An empty message contains none of the names, so they go in plain suffix order.
  return ExplainObjectFault(NamesFirstIn(prefix, ""), code);
}

Exception ExplainedLinkError(const Exception& error, const std::string& prefix) {
  const std::string explanation =
      ExplainObjectFault(NamesFirstIn(prefix, error.Message()), error.Code());
  // Windows takes this path, since its ExplainObjectFault returns an empty string.
  if (explanation.empty()) return error;
  return Exception(error.Message() + ": " + explanation, error.Code());
}

}  // namespace portlink
