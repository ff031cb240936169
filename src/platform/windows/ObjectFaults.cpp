#include "ObjectFaults.h"

namespace portlink {

// The system's objects have no files to look at; its own code and text say it.
std::string ExplainObjectFault(const std::vector<std::string>&, std::uint32_t) { return {}; }

}  // namespace portlink
