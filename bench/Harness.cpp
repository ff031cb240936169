/*
 * Forks a server for one PingPong, times the driver's round trips in the parent and turns both
 * sides' figures into one row. The server reports through a shared ServerReport: it raises ready,
 * waits for go, and leaves its CPU and system call figures there before it exits. Both sides run
 * the same number of warm-up and measured trips, so each RoundTrip meets one ServeOne. A row
 * counts as complete only if the driver kept within the limit and the server exited with status 0.
 */
#include "Harness.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Median.h"
#include "SyscallCounter.h"

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;

// What the server reports back, in memory both processes share.
struct ServerReport {
  std::atomic<int> ready{0};
  std::atomic<int> go{0};
  // Plain doubles suffice, since the parent reads them only after it has reaped the server.
  double cpuMicrosPerTrip = 0;
  // A negative value means not counted; Summarize then leaves the optional empty.
  double syscallsPerTrip = -1;
};

// Unpinned is every CPU, whatever an earlier row pinned this process to.
void Pin(Placement placement, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  for (int each = 0; each < cpus; ++each) {
    // The modulo keeps the CPU number in range: with four CPUs the server's 1 stays 1, with a
    // single one it becomes 0.
    const bool wanted = placement == Placement::Unpinned ||
                        each == (placement == Placement::OneCpu ? 0 : cpu % cpus);
    if (wanted) CPU_SET(each, &set);
  }
  sched_setaffinity(0, sizeof set, &set);
}

// User and system time of the whole process, so helper threads are included.
double CpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

bool WaitFor(const std::atomic<int>& flag, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (flag.load() == 0) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

[[noreturn]] void RunServer(PingPong& pingPong, const RowPlan& plan, ServerReport& report) {
  Pin(plan.placement, 1);
  pingPong.StartServer();
  report.ready.store(1);
  // The nonzero status makes Reap return false, which leaves the row incomplete.
  if (!WaitFor(report.go, plan.limit)) _exit(1);
  for (long i = 0; i < plan.warmupTrips; ++i) pingPong.ServeOne(plan.serverWork);
  std::optional<SyscallCounter> syscalls;
  // The counter is set up after the warm-up and before the CPU reading, so its own setup is not
  // charged to the trips.
  if (plan.countSyscalls) syscalls.emplace();
  const double cpuStart = CpuMicros();
  if (syscalls) syscalls->Start();
  for (long i = 0; i < plan.trips; ++i) pingPong.ServeOne(plan.serverWork);
  // Stopping here keeps FinishServer's calls out of the count, while the CPU figure below does
  // take in its time.
  const auto calls = syscalls ? syscalls->Stop() : std::nullopt;
  pingPong.FinishServer();
  report.cpuMicrosPerTrip = (CpuMicros() - cpuStart) / static_cast<double>(plan.trips);
  if (calls) report.syscallsPerTrip = static_cast<double>(*calls) / static_cast<double>(plan.trips);
  // Unlike exit, _exit does not flush stdio, so output the parent had buffered before the fork is
  // not printed twice.
  _exit(0);
}

// Rounds the position down: for 1000 samples and 0.99, 0.99 * 999 = 989.01 gives index 989. The
// samples must be sorted and not empty, as size() - 1 would wrap at 0.
double Percentile(std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

}  // namespace

const char* PlacementName(Placement placement) {
  switch (placement) {
    case Placement::TwoCpus: return "two CPUs";
    case Placement::OneCpu: return "one CPU";
    case Placement::Unpinned: return "unpinned";
  }
  return "?";
}

namespace {

// The driver's measured round trips, and whether they all came in time.
struct DriverRun {
  bool inTime = false;
  std::vector<double> tripMicros;
  double totalSeconds = 0;
  SideFigures figures;
};

DriverRun Drive(PingPong& pingPong, const RowPlan& plan, ServerReport& report) {
  DriverRun run;
  Pin(plan.placement, 0);
  if (!pingPong.StartDriver() || !WaitFor(report.ready, plan.limit)) return run;
  // Sized before the clock starts, so that no allocation falls inside a measured trip.
  run.tripMicros.resize(static_cast<std::size_t>(plan.trips));
  run.inTime = true;
  report.go.store(1);
  for (long i = 0; i < plan.warmupTrips; ++i) pingPong.RoundTrip();
  std::optional<SyscallCounter> syscalls;
  if (plan.countSyscalls) syscalls.emplace();
  const double cpuStart = CpuMicros();
  if (syscalls) syscalls->Start();
  const auto start = Clock::now();
  auto last = start;
  for (long i = 0; i < plan.trips && run.inTime; ++i) {
    pingPong.RoundTrip();
    const auto now = Clock::now();
    // Each trip is timed from the end of the one before, with one clock reading per trip, so the
    // samples add up to totalSeconds.
    run.tripMicros[static_cast<std::size_t>(i)] =
        std::chrono::duration<double, std::micro>(now - last).count();
    last = now;
    // Checked at trips 0, 1024, 2048 and so on. Once over the limit, the unfilled samples stay 0,
    // but MeasureRow discards the run.
    if (i % 1024 == 0 && now - start > plan.limit) run.inTime = false;
  }
  const auto calls = syscalls ? syscalls->Stop() : std::nullopt;
  run.totalSeconds = std::chrono::duration<double>(last - start).count();
  run.figures.cpuMicrosPerTrip = (CpuMicros() - cpuStart) / static_cast<double>(plan.trips);
  if (calls)
    run.figures.syscallsPerTrip = static_cast<double>(*calls) / static_cast<double>(plan.trips);
  return run;
}

// Waits for the server to end (killing it, by its pid, when it is late or the driver
// gave up); true when it ended by itself with status 0.
bool Reap(pid_t server, bool driverInTime) {
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (waitpid(server, &status, WNOHANG) == 0) {
    if (!driverInTime || Clock::now() > deadline) {
      kill(server, SIGKILL);
      // Collects the killed child, so that the server is gone before MeasureRow calls Finish.
      waitpid(server, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RowFigures Summarize(DriverRun& run, const ServerReport& report) {
  RowFigures figures;
  figures.complete = true;
  // Percentile indexes straight into the samples and relies on this order.
  std::sort(run.tripMicros.begin(), run.tripMicros.end());
  figures.medianMicros = Median(run.tripMicros);
  figures.p99Micros = Percentile(run.tripMicros, 0.99);
  figures.p999Micros = Percentile(run.tripMicros, 0.999);
  figures.totalSeconds = run.totalSeconds;
  figures.driver = run.figures;
  figures.server.cpuMicrosPerTrip = report.cpuMicrosPerTrip;
  if (report.syscallsPerTrip >= 0) figures.server.syscallsPerTrip = report.syscallsPerTrip;
  return figures;
}

}  // namespace

RowFigures MeasureRow(PingPong& pingPong, const RowPlan& plan) {
  const int anonymous = MAP_SHARED | MAP_ANONYMOUS;
  // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes the descriptor -1
  void* shared = mmap(nullptr, sizeof(ServerReport), PROT_READ | PROT_WRITE, anonymous, -1, 0);
  if (shared == MAP_FAILED) return {};
  auto* report = new (shared) ServerReport;
  // Must come before the fork, so that the server inherits what it sets up.
  pingPong.Prepare();
  const pid_t server = fork();
  // RunServer never returns, so only the parent goes on from here.
  if (server == 0) RunServer(pingPong, plan, *report);

  DriverRun run = server > 0 ? Drive(pingPong, plan, *report) : DriverRun{};
  // Reap must not be given a failed fork's -1: waitpid and kill would take it to mean any child
  // and every process that may be signalled.
  const bool serverDone = server > 0 && Reap(server, run.inTime);
  pingPong.Finish();
  RowFigures figures = run.inTime && serverDone ? Summarize(run, *report) : RowFigures{};
  munmap(shared, sizeof(ServerReport));
  return figures;
}

}  // namespace portlink
