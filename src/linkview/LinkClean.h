// port-link clean: removes a link's files that nobody holds and that the user owns, the
// way the layer's next opener would, and says of every other file why it stays.
#pragma once

#include <string>
#include <vector>

#include "LinkSurvey.h"

namespace portlink {

struct CleanStep {
  std::string path;
  bool removed = false;
  bool failed = false;  // it was to go, but could not be removed
  std::string why;
};

// What a clean of `links` would do, without doing it.
std::vector<CleanStep> PlanClean(const std::vector<LinkState>& links);
// Does it: removes each file the plan removes, if nobody has taken it meanwhile.
std::vector<CleanStep> Clean(const std::vector<LinkState>& links);

// "pid 4242 (port-host, user root)", for each holder, or what is known of them.
std::string DescribeHolders(const ObjectFile& object);

}  // namespace portlink
