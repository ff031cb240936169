// Both programs facing an object under the link's names that others could touch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "Matchers.h"
#include "HelperPaths.h"
#include "ObjectLayout.h"
#include "Port_SMDef.h"
#include "TestObjects.h"


namespace {

// Plants a symbolic link where the region's object file would go, then runs both programs against
// it and expects each to refuse with the error report and status 1. SetUp passes the three default
// link names to Track before the body creates anything. The test builds the same region name again
// to find the path.
class UntrustedObjectsTest : public NamedObjectTest {
 protected:
  void SetUp() override {
    for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix, kRegionSuffix}) {
      Track(PortObjectName(kDefaultPortPrefix, suffix));
    }
  }
};

TEST_F(UntrustedObjectsTest, RegionNameThatOthersCouldTouchEndsBothProgramsInTheErrorReport) {
  const std::string region = std::string(kObjectDirectory) + kObjectFilePrefix +
                             PortObjectName(kDefaultPortPrefix, kRegionSuffix);
  const std::string target = region + ".target";
  // A failed open gives -1, and close(-1) fails too, so this one check covers both calls.
  ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(symlink(target.c_str(), region.c_str()), 0);

  for (const char* program : {kPortBench, kPortHost}) {
    ChildProcess run({program});
    run.CloseInput();
    // The report names the module without its directory, so only the text after the last slash is
    // kept. With no slash, npos + 1 wraps to 0 and the whole string stays.
    const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
    EXPECT_THAT(run.ReadAll(),
                FullyMatches("Exception Exception in module " + name + " at [0-9A-F]{8}\\.\n"
                             "Error creating shared memory Port1SMPort_v1_1_SharedMemory \\(5\\)\\.\r\n"));
    EXPECT_EQ(run.Wait(), 1);
  }
  // Success here also shows that neither program removed the planted link; unlink takes the link
  // itself and leaves its target for the next line.
  EXPECT_EQ(unlink(region.c_str()), 0);
  EXPECT_EQ(unlink(target.c_str()), 0);
}

}  // namespace
