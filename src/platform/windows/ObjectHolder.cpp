#include "ObjectHolder.h"

namespace portlink {

// The system's objects have no file whose holders a process could look up.
std::map<std::string, std::vector<ObjectHolder>> HoldersOfEach(
    const std::vector<std::string>& names, HoldKind) {
  std::map<std::string, std::vector<ObjectHolder>> holders;
  for (const std::string& name : names) holders[name];
  return holders;
}

}  // namespace portlink
