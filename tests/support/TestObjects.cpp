/*
 * Makes names from the process id and a counter, and keeps those a test asks for in names_. Name,
 * Track and Prefix add to that list while the test runs, and TearDown walks it, failing the test
 * for an object still there and then removing it. Prefix tracks the object names derived from the
 * prefix, not the prefix itself.
 */
#include "TestObjects.h"

#include <atomic>

#include "ChildProcess.h"
#include "PortObjects.h"
#include "RoleClaim.h"

namespace portlink {

std::string UniqueName(const std::string& tag) {
  static std::atomic<int> counter{0};
  // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about the chained +.
  std::string name = "t";
  name.append(std::to_string(ChildProcess::OwnId())).append("_");
  name.append(std::to_string(++counter)).append("_").append(tag);
  return name;
}

std::vector<std::string> LinkObjectNames(const std::string& prefix) {
  std::vector<std::string> names;
  for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix, kRegionSuffix, kHostClaimSuffix,
                             kProgramClaimSuffix}) {
    names.push_back(PortObjectName(prefix, suffix));
  }
  return names;
}

std::string NamedObjectTest::Name(const std::string& tag) { return Track(UniqueName(tag)); }

std::string NamedObjectTest::Prefix(const std::string& tag) {
  std::string prefix = UniqueName(tag);
  for (const std::string& name : LinkObjectNames(prefix)) Track(name);
  return prefix;
}

// The reference points into names_, so a later Track, Name or Prefix call may invalidate it as the
// vector grows; Name and Prefix return copies.
const std::string& NamedObjectTest::Track(const std::string& name) {
  names_.push_back(name);
  return names_.back();
}

void NamedObjectTest::TearDown() {
  for (const std::string& name : names_) {
    EXPECT_FALSE(ObjectExists(name)) << name << " was left behind";
    RemoveLeftover(name);
  }
}

}  // namespace portlink
