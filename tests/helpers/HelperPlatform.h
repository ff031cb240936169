// What object-helper can do only on Linux.
#pragma once

#include <string>

namespace portlink {

// Holds the object file of `name` the way a holder does, whatever is in it, or with
// `exclusive` the way a creator does while it sets the object up: "ok" or a failure.
std::string HoldObjectFile(const std::string& name, bool exclusive);

// Keeps the object file of `name` open without a lock, as a watch of it does: "ok" or a
// failure.
std::string OpenObjectFile(const std::string& name);

// Becomes the user `uid` (needs root).
bool BecomeUser(unsigned long uid);

}  // namespace portlink
