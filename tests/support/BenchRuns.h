// port-bench and port-host run as a user runs them, on the link's real names or under a
// prefix of the test's own.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "IPCThrd.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TestObjects.h"

namespace portlink {

// A test on the link's real names: checks when it ends that none of them is left.
class DefaultLinkTest : public NamedObjectTest {
 protected:
  void SetUp() override;
};

// Mappings under the events' names of the link under `prefix`, so that port-bench goes
// straight to its final read.
std::vector<TSharedMem> SquatTheEventNames(const std::string& prefix = kDefaultPortPrefix);

// Runs port-bench, which must go straight to its final read, with `input` and then as
// many chunks of 64 KiB without a line end; checks its output and status and hands back
// its peak resident memory.
long PeakKibOfFinalRead(const std::string& input, long chunksWithoutLineEnd,
                        std::chrono::milliseconds timeout = ChildProcess::kDefaultTimeout);

// Waits up to 5 s until some process holds `role` on the link under `prefix`. (The claim's
// file alone says nothing: a claimant that has only just made it may still lose it to a
// second claimant that locks it first.)
bool WaitUntilClaimed(const std::string& prefix, LinkRole role);

// Starts port-host on the link under `prefix` (the default link when empty), once it serves.
std::unique_ptr<ChildProcess> StartPortHost(const std::string& prefix = "");
void StopPortHost(ChildProcess& host);

// Checks a complete run's output byte for byte, but for the figures of the rates, and its
// exit status 0.
void ExpectCompleteRun(ChildProcess& bench);
// The same for the output alone, however it was had.
void ExpectCompleteRunOutput(const std::string& output);

// The progress text of the `progress`th interval (1 to 48) of a phase.
std::string ProgressText(int progress);

// A program that serves the link: port-host, or the C example host on libportlink.
struct HostProgram {
  const char* name;  // as it says "<name>: serving <prefix>"
  const char* path;
};
// Starts `host` on the link under `prefix` (the default link when empty), once it serves.
std::unique_ptr<ChildProcess> StartServing(const HostProgram& host, const std::string& prefix = "");

// Where and how a run is cut short: port-bench or port-host stopped `by` once the
// `progress`th progress text of `phase` (1 to 4) is out.
struct Interruption {
  StopBy by;
  bool stopBench;
  int phase;
  int progress;  // 1 to 48
  std::string Describe() const;
};
Interruption RandomInterruption(std::mt19937& random, StopBy by, bool stopBench);

// Starts both programs, interrupts one as said, then stops the other.
void RunInterrupted(const Interruption& interruption);

// Starts port-host, runs port-bench to its end and checks it, and stops the host.
void RunToCompletion();

}  // namespace portlink
