#include "TestObjects.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "ObjectLayout.h"

namespace {

std::string ObjectPath(const std::string& name) {
  return std::string(kObjectDirectory) + kObjectFilePrefix + name;
}

}  // namespace

std::string UniqueName(const std::string& tag) {
  static std::atomic<int> counter{0};
  return "t" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + tag;
}

bool ObjectFileExists(const std::string& name) {
  struct stat status {};
  return lstat(ObjectPath(name).c_str(), &status) == 0;
}

std::string NamedObjectTest::Name(const std::string& tag) { return Track(UniqueName(tag)); }

const std::string& NamedObjectTest::Track(const std::string& name) {
  names_.push_back(name);
  return names_.back();
}

void NamedObjectTest::TearDown() {
  for (const std::string& name : names_) {
    EXPECT_FALSE(ObjectFileExists(name)) << name << " was left behind";
    unlink(ObjectPath(name).c_str());
  }
}
