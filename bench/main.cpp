// link-bench: the port link's round trip beside the mechanisms that bound it, each between
// two real processes, in three placements. Prints one table; ratios are to rows measured
// in the same run. Usage: link-bench [--trips N] [--runs N] (--help says more)
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "Baselines.h"
#include "CommandLine.h"
#include "Harness.h"
#include "LinkPingPong.h"
#include "Median.h"
#include "SyscallCounter.h"

namespace portlink {

namespace {

using Factory = std::unique_ptr<PingPong> (*)();
constexpr Factory kMechanisms[] = {MakePortLinkPingPong,      MakeRawFutexPingPong,
                                   MakeRawFutexWaitvPingPong, MakeSpinHandoff,
                                   MakeSemaphorePingPong,     MakePipePingPong};
constexpr Placement kPlacements[] = {Placement::TwoCpus, Placement::OneCpu, Placement::Unpinned};

// A slow peer: it takes this long over each answer, so spinning never pays.
constexpr std::chrono::microseconds kSlowPeerWork{200};

// The median over the runs of each figure.
struct Summary {
  bool complete = false;
  double median = 0, p99 = 0, p999 = 0, total = 0, driverCpu = 0, serverCpu = 0;
  double driverCalls = -1, serverCalls = -1;
};

// The timed runs' medians, and the system calls of `counted`, a run of its own.
Summary Summarise(const std::vector<RowFigures>& runs, const RowFigures& counted) {
  Summary summary;
  std::vector<double> median, p99, p999, total, driverCpu, serverCpu;
  for (const RowFigures& run : runs) {
    if (!run.complete) return summary;
    median.push_back(run.medianMicros);
    p99.push_back(run.p99Micros);
    p999.push_back(run.p999Micros);
    total.push_back(run.totalSeconds);
    driverCpu.push_back(run.driver.cpuMicrosPerTrip);
    serverCpu.push_back(run.server.cpuMicrosPerTrip);
  }
  summary.complete = !runs.empty();
  summary.median = Median(median);
  summary.p99 = Median(p99);
  summary.p999 = Median(p999);
  summary.total = Median(total);
  summary.driverCpu = Median(driverCpu);
  summary.serverCpu = Median(serverCpu);
  if (counted.complete && counted.driver.syscallsPerTrip && counted.server.syscallsPerTrip) {
    summary.driverCalls = *counted.driver.syscallsPerTrip;
    summary.serverCalls = *counted.server.syscallsPerTrip;
  }
  return summary;
}

// `runs` timed runs, and (`withCalls`) one more that counts the system calls.
Summary Measure(Factory factory, const RowPlan& plan, int runs, bool withCalls = true) {
  if (plan.placement == Placement::OneCpu && factory()->NeedsTwoCpus()) return {};
  std::vector<RowFigures> figures(static_cast<std::size_t>(runs));
  for (RowFigures& run : figures) run = MeasureRow(*factory(), plan);
  RowFigures counted;
  if (withCalls) {
    RowPlan counting = plan;
    counting.countSyscalls = true;
    counted = MeasureRow(*factory(), counting);
  }
  return Summarise(figures, counted);
}

using Rows = std::vector<std::pair<const char*, Summary>>;

// The median of the row of that name, or 0 (no ratio) when it has none.
double MedianOf(const Rows& rows, std::string_view name) {
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const auto& each) { return each.first == name; });
  return row != rows.end() && row->second.complete ? row->second.median : 0;
}

std::string Ratio(double value, double reference) {
  if (reference <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", value / reference);
  return text;
}

std::string Calls(double calls) {
  if (calls < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", calls);
  return text;
}

// The port link's round trip against the bounds it is held to: the spin handoff's with a
// CPU each, the raw futex's with one CPU for both; 0 where a row did not complete.
struct LinkBounds {
  double overSpinTwoCpus = 0;
  double overFutexOneCpu = 0;
  double overFutexWaitvOneCpu = 0;  // a reference, with no target: the host's own wait
  double overSpinAlternating = 0;
  double overFutexAlternatingOneCpu = 0;
  double overFutexWaitvAlternatingOneCpu = 0;  // a reference, with no target
  double p99OverSpinAlternating = 0;
  double p999OverSpinAlternating = 0;
  double slowPeerCpuOverFutex = 0;
};

LinkBounds PrintRoundTrips(long trips, int runs) {
  LinkBounds bounds;
  std::printf("Round trips between two processes: %ld per run, median of %d runs.\n", trips, runs);
  std::printf("%-16s %-9s %9s %9s %9s %10s %8s %8s %10s %10s %9s %9s\n", "mechanism", "placement",
              "median us", "p99 us", "p99.9 us", "total s", "/futex", "/spin", "drv cpu us",
              "srv cpu us", "drv calls", "srv calls");
  for (const Placement placement : kPlacements) {
    const RowPlan plan{placement, trips / 10, trips};
    Rows rows;
    for (const Factory factory : kMechanisms)
      rows.emplace_back(factory()->Name(), Measure(factory, plan, runs));
    const double futex = MedianOf(rows, kRawFutexName);
    const double spin = MedianOf(rows, kSpinHandoffName);
    const double link = MedianOf(rows, kPortLinkName);
    if (placement == Placement::TwoCpus && spin > 0) bounds.overSpinTwoCpus = link / spin;
    if (placement == Placement::OneCpu && futex > 0) bounds.overFutexOneCpu = link / futex;
    if (const double waitv = MedianOf(rows, kRawFutexWaitvName);
        placement == Placement::OneCpu && waitv > 0) {
      bounds.overFutexWaitvOneCpu = link / waitv;
    }
    for (const auto& [name, row] : rows) {
      if (!row.complete) {
        std::printf("%-16s %-9s %s\n", name, PlacementName(placement),
                    placement == Placement::OneCpu ? "skipped: a pure spin needs the other CPU"
                                                   : "did not complete");
        continue;
      }
      std::printf("%-16s %-9s %9.2f %9.2f %9.2f %10.3f %8s %8s %10.2f %10.2f %9s %9s\n", name,
                  PlacementName(placement), row.median, row.p99, row.p999, row.total,
                  Ratio(row.median, futex).c_str(), Ratio(row.median, spin).c_str(), row.driverCpu,
                  row.serverCpu, Calls(row.driverCalls).c_str(), Calls(row.serverCalls).c_str());
    }
  }
  return bounds;
}

void PrintTarget(const char* what, double ratio, double target) {
  if (ratio <= 0) {
    std::printf("%s: not measured\n", what);
    return;
  }
  std::printf("%s: %.2fx (target <= %.1fx: %s)\n", what, ratio, target,
              ratio <= target ? "met" : "missed");
}

void PrintTargets(const LinkBounds& bounds) {
  std::printf("\nThe port link's round trip against its bounds, medians above:\n");
  PrintTarget("  two CPUs, over the spin handoff's", bounds.overSpinTwoCpus, 1.1);
  PrintTarget("  one CPU, over the raw futex's", bounds.overFutexOneCpu, 1.0);
  if (bounds.overFutexWaitvOneCpu > 0) {
    std::printf(
        "  one CPU, over the raw futex_waitv's (the server sleeping on three words, as the "
        "host does): %.2fx\n",
        bounds.overFutexWaitvOneCpu);
  }
  PrintTarget("  one CPU, over the raw futex's in alternation (median)",
              bounds.overFutexAlternatingOneCpu, 1.0);
  if (bounds.overFutexWaitvAlternatingOneCpu > 0) {
    std::printf("  one CPU, over the raw futex_waitv's in alternation (median): %.2fx\n",
                bounds.overFutexWaitvAlternatingOneCpu);
  }
  PrintTarget("  two CPUs, over the spin handoff's in alternation (median)",
              bounds.overSpinAlternating, 1.1);
  PrintTarget("  two CPUs, p50 over the spin handoff's p50 in alternation (median)",
              bounds.overSpinAlternating, 1.3);
  PrintTarget("  two CPUs, p99.9 over the spin handoff's p99.9 in alternation (median)",
              bounds.p999OverSpinAlternating, 1.5);
  PrintTarget("  two CPUs, p99 over the spin handoff's p99 in alternation (median)",
              bounds.p99OverSpinAlternating, 1.5);
  PrintTarget("  a slow peer, the waiting side's CPU over the raw futex's",
              bounds.slowPeerCpuOverFutex, 1.0);
}

// The port link's figures over a reference's, neighbours in one alternation.
struct TailRatios {
  std::vector<double> p50, p99, p999;
};

// The port link and `reference` in `placement`, measured in turn `alternations` times: the
// machine's speed drifts over a run, and the ratio of neighbours cancels the drift. The
// tails too: the spin handoff's is what the machine itself gives two spinning sides (its
// interrupts, a virtual CPU taken away), measured beside the link's in the same placement.
TailRatios Alternate(Factory reference, const char* referenceName, Placement placement, long trips,
                     int alternations) {
  const RowPlan plan{placement, trips / 10, trips};
  TailRatios ratios;
  std::printf("  port link / %s, medians:", referenceName);
  for (int alternation = 0; alternation < alternations; ++alternation) {
    const Summary link = Measure(MakePortLinkPingPong, plan, 1, false);
    const Summary other = Measure(reference, plan, 1, false);
    if (!link.complete || !other.complete || other.median <= 0 || other.p99 <= 0 || other.p999 <= 0)
      continue;
    ratios.p50.push_back(link.median / other.median);
    ratios.p99.push_back(link.p99 / other.p99);
    ratios.p999.push_back(link.p999 / other.p999);
    std::printf(" %.2f", ratios.p50.back());
  }
  std::printf("\n");
  return ratios;
}

void PrintAlternations(long trips, int alternations, LinkBounds& bounds) {
  std::printf(
      "\nThe port link against the spin handoff, in alternation (the two sides on CPUs 0 and\n"
      "1; the handoff: one 32-bit word, each side storing its turn and spinning with a pause\n"
      "on a load until the other's): %ld round trips each, %d alternations\n",
      trips, alternations);
  const TailRatios spin =
      Alternate(MakeSpinHandoff, kSpinHandoffName, Placement::TwoCpus, trips, alternations);
  std::printf("  p99, port link / spin handoff:");
  for (const double ratio : spin.p99) std::printf(" %.2f", ratio);
  std::printf("\n  p99.9, port link / spin handoff:");
  for (const double ratio : spin.p999) std::printf(" %.2f", ratio);
  std::printf("\n");
  bounds.overSpinAlternating = Median(spin.p50);
  bounds.p99OverSpinAlternating = Median(spin.p99);
  bounds.p999OverSpinAlternating = Median(spin.p999);
  std::printf(
      "\nThe port link against the raw futex, in alternation, both on CPU 0: %ld round\n"
      "trips each, %d alternations\n",
      trips, alternations);
  bounds.overFutexAlternatingOneCpu = Median(
      Alternate(MakeRawFutexPingPong, kRawFutexName, Placement::OneCpu, trips, alternations).p50);
  bounds.overFutexWaitvAlternatingOneCpu =
      Median(Alternate(MakeRawFutexWaitvPingPong, kRawFutexWaitvName, Placement::OneCpu, trips,
                       alternations)
                 .p50);
}

// The spin handoff alone in `placement`, "p50 p99 p99.9" in microseconds on one line: the
// machine's own tail, for a bench that measures the port link in that placement itself.
int PrintSpinTail(Placement placement, long trips, int runs) {
  const Summary spin = Measure(MakeSpinHandoff, RowPlan{placement, trips / 10, trips}, runs, false);
  if (!spin.complete) return 1;
  std::printf("%.3f %.3f %.3f\n", spin.median, spin.p99, spin.p999);
  return 0;
}

double PrintSlowPeer(int runs) {
  constexpr long kTrips = 2000;
  const RowPlan plan{Placement::TwoCpus, kTrips / 10, kTrips, kSlowPeerWork};
  std::printf("\nA slow peer (%lld us of work per answer, two CPUs): the waiting side's cost.\n",
              static_cast<long long>(kSlowPeerWork.count()));
  std::printf("%-16s %12s %10s %12s %10s %10s %11s\n", "mechanism", "drv cpu us", "/futex",
              "srv cpu us", "drv calls", "srv calls", "calls/futex");
  const Summary link = Measure(MakePortLinkPingPong, plan, runs);
  const Summary futex = Measure(MakeRawFutexPingPong, plan, runs);
  for (const auto& [name, row] :
       {std::pair{kPortLinkName, link}, std::pair{kRawFutexName, futex}}) {
    const double calls = row.driverCalls + row.serverCalls;
    const double futexCalls = futex.driverCalls + futex.serverCalls;
    std::printf("%-16s %12.2f %10s %12.2f %10s %10s %11s\n", name, row.driverCpu,
                Ratio(row.driverCpu, futex.driverCpu).c_str(), row.serverCpu,
                Calls(row.driverCalls).c_str(), Calls(row.serverCalls).c_str(),
                row.driverCalls < 0 ? "n/a" : Ratio(calls, futexCalls).c_str());
  }
  return futex.driverCpu > 0 && link.complete ? link.driverCpu / futex.driverCpu : 0;
}

// Why the system call columns may say n/a, once, below the tables.
void PrintWhyCallsAreMissing() {
  if (SyscallCounter().CanCount()) return;
  std::printf(
      "\nSystem calls: n/a, since the raw_syscalls:sys_enter tracepoint cannot be opened here:"
      "\ntracefs is not mounted at /sys/kernel/tracing, or perf events are not allowed"
      "\n(kernel.perf_event_paranoid). bench/link-bench mounts tracefs when run as root.\n");
}

int RunLinkBench(int argc, char** argv) {
  long trips = 100000;
  int runs = 3;
  CLI::App app{
      "The port link's round trip beside the mechanisms that bound it, each between "
      "two real processes, in three placements.",
      "link-bench"};
  app.add_option("--trips", trips, "round trips per run (default 100000)")
      ->type_name("N")
      ->check(CLI::Range(1000L, 1000000000L));
  app.add_option("--runs", runs, "runs per row; the tables show medians (default 3)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000));
  std::string spinTail;
  app.add_option("--spin-tail", spinTail,
                 "only the spin handoff's p50, p99 and p99.9 in us, in PLACEMENT: two-cpus "
                 "(CPUs 0 and 1) or unpinned")
      ->type_name("PLACEMENT")
      ->check(CLI::IsMember({"two-cpus", "unpinned"}));
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return *status;
  if (!spinTail.empty()) {
    return PrintSpinTail(spinTail == "two-cpus" ? Placement::TwoCpus : Placement::Unpinned, trips,
                         runs);
  }
  LinkBounds bounds = PrintRoundTrips(trips, runs);
  PrintAlternations(trips, std::max(runs, 5), bounds);
  bounds.slowPeerCpuOverFutex = PrintSlowPeer(runs);
  PrintTargets(bounds);
  PrintWhyCallsAreMissing();
  return 0;
}

}  // namespace

}  // namespace portlink

int main(int argc, char** argv) {
  try {
    return portlink::RunLinkBench(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "link-bench: %s\n", error.what());
    return 1;
  }
}
