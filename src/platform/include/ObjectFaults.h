// Why named objects could not be had, in words a user acts on: the file at a name, its
// owner and mode, the file system it lies on, and what to do. For messages only: it looks
// at the files and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace portlink {

// What is known to be in the way of the objects `names` after a call failed with the
// last-error code `code`; empty when nothing is found to say (and on Windows, whose
// objects are the system's own).
std::string ExplainObjectFault(const std::vector<std::string>& names, std::uint32_t code);

}  // namespace portlink
