// What object-helper can do only on Linux.
#pragma once

#include <string>

namespace portlink {

// Holds the object file of `name` the way a holder does, whatever is in it: "ok" or a failure.
std::string HoldObjectFile(const std::string& name);

// Becomes the user `uid` (needs root).
bool BecomeUser(unsigned long uid);

}  // namespace portlink
