// A host held to its program's CPU serves from there: sharing a CPU, both sides sleep at
// once and neither is moved.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "BenchRuns.h"
#include "ChildProcess.h"
#include "HelperPaths.h"
#include "PortLink.h"
#include "TestObjects.h"

namespace portlink {

namespace {

cpu_set_t AllowedCpus(pid_t thread = 0) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  EXPECT_EQ(sched_getaffinity(thread, sizeof(allowed), &allowed), 0);
  return allowed;
}

cpu_set_t OnlyCpu(int cpu) {
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(cpu, &only);
  return only;
}

// The CPU a process last ran on, as the system reports it.
int LastCpuOf(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(stat), {}};
  // After the name in parentheses (which may hold spaces), the 39th field counts from 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int index = 3; index <= 39 && fields >> field; ++index) {}
  return std::stoi(field);
}

class SharedCpuTest : public NamedObjectTest {
 protected:
  void SetUp() override {
    if (CPU_COUNT(&allowed_) < 2) GTEST_SKIP() << "needs two CPUs to run on";
  }
  void TearDown() override {
    sched_setaffinity(0, sizeof(allowed_), &allowed_);
    NamedObjectTest::TearDown();
  }
  const cpu_set_t allowed_ = AllowedCpus();
};

// Both say they run on the one CPU, so neither spins for the other: every access is served
// from there, with the CPUs the host may run on unchanged.
TEST_F(SharedCpuTest, HostHeldToItsProgramsCpuServesFromThereAndKeepsItsCpus) {
  const std::string prefix = Prefix("shared");
  const int cpu = sched_getcpu();
  const cpu_set_t only = OnlyCpu(cpu);
  ASSERT_EQ(sched_setaffinity(0, sizeof(only), &only), 0);
  auto host = StartServing({"port-host", kPortHost}, prefix);
  {
    PortLink link;
    ASSERT_TRUE(link.Open(prefix));
    for (int access = 0; access < 20000; ++access) {
      link.Write(0x378, static_cast<std::uint8_t>(access));
      ASSERT_EQ(link.Read(0x378), static_cast<std::uint8_t>(access));
    }
  }
  EXPECT_EQ(LastCpuOf(host->Pid()), cpu);
  const cpu_set_t hostCpus = AllowedCpus(static_cast<pid_t>(host->Pid()));
  EXPECT_TRUE(CPU_EQUAL(&hostCpus, &only));
  StopPortHost(*host);
}

}  // namespace

}  // namespace portlink
