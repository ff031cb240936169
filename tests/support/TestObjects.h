// Names and files of the objects a test makes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A name no other test and no other run uses: the pid, a counter and a tag.
std::string UniqueName(const std::string& tag);

// Whether a file stands for `name` in the object directory.
bool ObjectFileExists(const std::string& name);

// Gives each test fresh names and checks, when the test ends, that none of them is left
// in the object directory (then removes any, so one failure does not poison the next).
class NamedObjectTest : public ::testing::Test {
 protected:
  std::string Name(const std::string& tag);
  // Checks a name made elsewhere (from a link prefix, say) the same way.
  const std::string& Track(const std::string& name);
  void TearDown() override;

 private:
  std::vector<std::string> names_;
};
