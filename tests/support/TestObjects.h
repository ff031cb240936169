// Names and files of the objects a test makes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portlink {

// A name no other test and no other run uses: the process id, a counter and a tag.
std::string UniqueName(const std::string& tag);

// Whether an object of that name exists. On Linux: whether its file is there, held or
// not, which is what a test of the clean-up wants to know.
bool ObjectExists(const std::string& name);

// How many descriptors or handles this process has open.
long OwnOpenHandles();

// Removes what a failed test may have left under the name.
void RemoveLeftover(const std::string& name);

// The names of everything a link under `prefix` may have: its three objects and the
// hosts' and programs' claims.
std::vector<std::string> LinkObjectNames(const std::string& prefix);

// Gives each test fresh names and checks, when the test ends, that none of them is left
// (then removes any, so one failure does not poison the next).
class NamedObjectTest : public ::testing::Test {
 protected:
  std::string Name(const std::string& tag);
  // Checks a name made elsewhere (from a link prefix, say) the same way.
  const std::string& Track(const std::string& name);
  // A fresh link prefix, every name of whose link is checked the same way.
  std::string Prefix(const std::string& tag);
  void TearDown() override;

 private:
  std::vector<std::string> names_;
};

}  // namespace portlink
