#include "HelperPlatform.h"

namespace portlink {

// Windows objects have no file to hold or open, and the helper does not change users there.
std::string HoldObjectFile(const std::string&, bool) { return "fail unsupported"; }
std::string OpenObjectFile(const std::string&) { return "fail unsupported"; }

bool BecomeUser(unsigned long) { return false; }

}  // namespace portlink
