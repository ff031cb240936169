#include "ReplayRun.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "AccessClock.h"
#include "Console.h"
#include "LatencyText.h"
#include "LinkObservers.h"
#include "Machine.h"
#include "ModeRun.h"
#include "Port_SMDef.h"
#include "RateLine.h"
#include "ResultsJson.h"
#include "ResultsWriter.h"
#include "RunSetting.h"
#include "SystemPlus.h"
#include "TraceReader.h"
#include "TurnTimer.h"

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;

// Closer than this to an access's time the replay spins instead of sleeping: a sleep
// ends up to tens of microseconds late, which the lag would show.
constexpr std::chrono::microseconds kSpinBefore{200};

// A wait for an access at least this long is told on standard error: a user would
// otherwise take the silence for a hang.
constexpr std::chrono::seconds kTellWaitsFrom{1};

// Says on standard error, before a long wait, which access it waits for and why.
void TellLongWait(Clock::duration wait, std::size_t index, const TraceAccess& access, bool leadIn) {
  if (wait < kTellWaitsFrom) return;
  std::fprintf(stderr, "port-bench: waiting %.3f s for access %zu, at %.3f us in the trace%s\n",
               std::chrono::duration<double>(wait).count(), index + 1,
               static_cast<double>(access.askedNs) / 1000.0,
               leadIn ? ": the recording's time before its first access (--keep-lead-in)" : "");
  std::fflush(stderr);
}

// Waits until `target`: sleeps while it is far, spins the rest.
void WaitUntil(Clock::time_point target) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= target) return;
    if (target - now > kSpinBefore) {
      std::this_thread::sleep_for(target - now - kSpinBefore);
    }
  }
}

// Refuses an access the program's side of the link cannot make.
void CheckReplayable(const TraceAccess& access, std::uint64_t number, const std::string& path) {
  if (access.Target().IsServed()) return;
  char address[8];
  std::snprintf(address, sizeof address, "0x%03x", unsigned{access.Target().Address()});
  throw TraceError(path + ": access " + std::to_string(number) + " is of port " + address +
                   ", which the program's side of the link cannot make");
}

// The mismatches by register and kind; a group's place is found without a search, so
// that a replay full of them stays on time.
class MismatchGroups {
 public:
  void Add(const ReplayMismatch& mismatch, std::vector<MismatchGroup>& groups) {
    const auto bits = static_cast<std::uint8_t>(mismatch.expected ^ mismatch.answered);
    int& at = placeOf_[std::size_t{PortRegister::OfAddress(mismatch.address).Index()} * 256 + bits];
    if (at < 0) {
      at = static_cast<int>(groups.size());
      groups.push_back(MismatchGroup{mismatch.address, bits, 0, {}});
    }
    MismatchGroup& group = groups[static_cast<std::size_t>(at)];
    ++group.count;
    if (group.first.size() < kFirstMismatchesKept) group.first.push_back(mismatch);
  }

 private:
  // A place for each register and each of the 256 ways its bits can differ.
  static constexpr std::size_t kPlaces = std::size_t{PortRegister::kCount} * 256;
  using Places = std::array<int, kPlaces>;
  Places placeOf_ = MakeUnplaced();
  static Places MakeUnplaced() {
    Places unplaced{};
    unplaced.fill(-1);
    return unplaced;
  }
};

// Read ahead before the link is opened: a trace up to this long is read whole first, so
// that whatever is wrong with it is refused before the link is touched; a longer one's
// later faults end the replay where it meets them. 2 MiB of accesses, a few milliseconds
// of reading.
constexpr std::size_t kAccessesReadAhead = 65536;

// The trace, read as the replay goes, with up to kAccessesReadAhead of its accesses read
// ahead and checked.
class ReplayTrace {
 public:
  explicit ReplayTrace(const std::string& path) : path_(path), reader_(OpenTrace(path)) {
    ahead_.reserve(kAccessesReadAhead);
    while (ahead_.size() < kAccessesReadAhead) {
      const std::optional<TraceAccess> access = reader_->Next();
      if (!access) break;
      CheckReplayable(*access, ahead_.size() + 1, path_);
      ahead_.push_back(*access);
    }
    if (ahead_.empty()) throw TraceError(path + ": holds no accesses");
  }

  // The next access, or nullopt at the end; raises TraceError for one that cannot be
  // replayed.
  std::optional<TraceAccess> Next() {
    if (taken_ < ahead_.size()) return ahead_[taken_++];
    std::optional<TraceAccess> access = reader_->Next();
    if (access) CheckReplayable(*access, reader_->Count(), path_);
    return access;
  }
  // The trace's first access: read ahead, so there is one.
  const TraceAccess& First() const { return ahead_.front(); }
  const TraceReader& Reader() const { return *reader_; }

 private:
  std::string path_;
  std::unique_ptr<TraceReader> reader_;
  std::vector<TraceAccess> ahead_;
  std::size_t taken_ = 0;
};

// The trace's accesses in order, `loops` times, each loop starting when the one before
// ended and reading the file again: a replay holds what it read ahead and one block or
// line of the file.
// Raises TraceError at the first access that cannot be replayed.
ReplayResult Replay(std::unique_ptr<ReplayTrace> trace, const BenchOptions& options,
                    const AccessClock& clock) {
  const std::string& path = *options.replayPath;
  ReplayResult result;
  result.loops = options.loops;
  MismatchGroups groups;
  if (!options.topSpeed) result.lag.emplace();
  if (options.latency) result.latency.emplace();
  // A loop starts at the trace's first access; the recording's clock may have started
  // long before it (a host recording from its own start).
  const std::uint64_t origin = options.keepLeadIn ? 0 : trace->First().askedNs;
  // Every access is timed alone: what comes between two of them (the pacing, the trace's
  // next access, the comparison) is no access's.
  std::optional<TurnTimer> timer;
  if (result.latency) timer.emplace(clock, *result.latency);
  const ObservedTurns observed(timer ? &*timer : nullptr);
  const Clock::time_point start = Clock::now();
  for (int loop = 1; loop <= options.loops; ++loop) {
    if (loop > 1) trace = std::make_unique<ReplayTrace>(path);
    const Clock::time_point loopStart = Clock::now();
    std::uint64_t i = 0;
    for (std::optional<TraceAccess> next = trace->Next(); next; next = trace->Next(), ++i) {
      const TraceAccess& access = *next;
      if (result.lag) {
        const std::uint64_t sinceOrigin = access.askedNs - std::min(origin, access.askedNs);
        const Clock::time_point target = ReplayDue(loopStart, sinceOrigin, options.speed);
        TellLongWait(target - Clock::now(), i, access, i == 0 && options.keepLeadIn);
        WaitUntil(target);
        result.lag->Record(static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - target).count()));
      }
      const std::uint16_t address = access.Target().Address();
      if (access.isWrite) {
        WritePort(address, access.writeValue);
        if (timer) timer->EndSpan();
      } else {
        const std::uint8_t answered = ReadPort(address);
        if (timer) timer->EndSpan();
        ++result.reads;
        if (options.compare && answered != access.readValue) [[unlikely]] {
          const ReplayMismatch mismatch{i + 1,   loop, access.askedNs, address, access.readValue,
                                        answered};
          if (result.mismatches++ == 0) result.firstMismatch = mismatch;
          groups.Add(mismatch, result.mismatchGroups);
        }
      }
    }
    result.accesses += i;
    if (loop == 1 && !trace->Reader().EndsEarly().empty()) {
      result.endsEarly = trace->Reader().EndsEarly();
      std::fprintf(stderr,
                   "port-bench: %s: ends early, %s; the %llu accesses before it are replayed\n",
                   path.c_str(), result.endsEarly->c_str(), static_cast<unsigned long long>(i));
    }
  }
  result.seconds = ElapsedSeconds(Clock::now() - start);
  result.rate = static_cast<double>(result.accesses) / result.seconds;
  return result;
}

std::string Microseconds(double ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ns / 1000.0);
  return text;
}

std::string TimingWords(const BenchOptions& options) {
  if (options.topSpeed) return "at top speed";
  if (options.speed == 1) return "at the recorded timing";
  char text[48];
  std::snprintf(text, sizeof text, "at %g times the recorded speed", options.speed);
  return text;
}

// The groups with the most mismatches first, a line each, up to kGroupLines of them: the
// JSON has them all.
constexpr std::size_t kGroupLines = 12;

void WriteMismatchGroups(std::vector<MismatchGroup> groups, int loops) {
  std::stable_sort(
      groups.begin(), groups.end(),
      [](const MismatchGroup& a, const MismatchGroup& b) { return a.count > b.count; });
  for (std::size_t i = 0; i < groups.size() && i < kGroupLines; ++i) {
    WriteLine("  " + DescribeMismatchGroup(groups[i], loops));
  }
  if (groups.size() > kGroupLines) {
    WriteLine("  and " + std::to_string(groups.size() - kGroupLines) +
              " kinds more, with fewer mismatches (--json gives them all)");
  }
}

}  // namespace

std::string DescribeMismatch(const ReplayMismatch& mismatch, int loops) {
  char text[200];
  std::snprintf(text, sizeof text,
                "access %" PRIu64
                "%s at %s us in the trace (read of 0x%03x) was answered 0x%02x, "
                "recorded 0x%02x",
                mismatch.access,
                loops > 1 ? (" of loop " + std::to_string(mismatch.loop)).c_str() : "",
                Microseconds(static_cast<double>(mismatch.traceNs)).c_str(), mismatch.address,
                mismatch.answered, mismatch.expected);
  return text;
}

const char* RegisterName(std::uint16_t address) {
  switch (address) {
    case kDataPort: return "data";
    case kStatusPort: return "status";
    case kControlPort: return "control";
  }
  return "?";
}

std::string DescribeMismatchGroup(const MismatchGroup& group, int loops) {
  char head[96];
  std::snprintf(head, sizeof head, "0x%03x (%s), bits 0x%02x differing: %" PRIu64 " read%s; first",
                group.address, RegisterName(group.address), group.differingBits, group.count,
                group.count == 1 ? "" : "s");
  std::string text = head;
  for (std::size_t i = 0; i < group.first.size(); ++i) {
    const ReplayMismatch& mismatch = group.first[i];
    char one[96];
    std::snprintf(one, sizeof one, "%s access %" PRIu64 "%s (0x%02x, recorded 0x%02x)",
                  i == 0 ? "" : ",", mismatch.access,
                  loops > 1 ? (" of loop " + std::to_string(mismatch.loop)).c_str() : "",
                  mismatch.answered, mismatch.expected);
    text += one;
  }
  return text;
}

Clock::time_point ReplayDue(Clock::time_point loopStart, std::uint64_t traceNs, double speed) {
  // In floating point, then bounded: at the smallest speeds a week of trace is beyond
  // what the clock counts, and such an access is due never rather than at a wrapped
  // time. 2^62 ns (146 years) converts to a count exactly; the clock's room is then
  // compared in whole nanoseconds.
  constexpr double kLongestNs = 0x1p62;
  const double dueNs = static_cast<double>(traceNs) / speed;
  if (!(dueNs < kLongestNs)) return Clock::time_point::max();
  const std::chrono::nanoseconds due(static_cast<std::int64_t>(dueNs));
  if (due > Clock::time_point::max() - loopStart) return Clock::time_point::max();
  return loopStart + std::chrono::duration_cast<Clock::duration>(due);
}

int RunReplay(const BenchOptions& options) {
  const std::string& path = *options.replayPath;
  std::unique_ptr<ReplayTrace> trace;
  try {
    std::error_code notAFile;
    if (options.loops > 1 && !std::filesystem::is_regular_file(path, notAFile)) {
      throw TraceError(path + ": is read again for each loop of --loop, which only a file can be");
    }
    trace = std::make_unique<ReplayTrace>(path);
  } catch (const TraceError& error) {
    std::fprintf(stderr, "port-bench: %s\n", error.what());
    return 2;
  }
  ModeRun run(options, ModeRun::FinalRead::Never);
  const AccessClock clock;
  if (!run.OpenProcessLink()) return run.EndUnopened();
  WriteLine("Replay of " + path +
            (options.loops > 1 ? ", " + std::to_string(options.loops) + " loops" : "") + ", " +
            TimingWords(options));
  ReplayResult result;
  try {
    result = Replay(std::move(trace), options, clock);
  } catch (const TraceError& error) {
    ClosePort();
    std::fprintf(stderr, "port-bench: %s\n", error.what());
    return 2;
  }
  ClosePort();
  WriteLine(FormatRateLine(result.rate));
  if (result.lag) {
    WriteLine("lag behind the recording: median " +
              Microseconds(static_cast<double>(result.lag->ValueAtPercentileNs(50))) +
              " us, worst " + Microseconds(static_cast<double>(result.lag->MaxNs())) + " us");
  }
  if (result.latency) {
    for (const std::string& line :
         LatencyText(*result.latency, std::nullopt, options.histogram ? TerminalWidth() : 0)) {
      WriteLine(line);
    }
  }
  if (!options.compare) {
    WriteLine("answers not compared");
  } else if (result.firstMismatch) {
    WriteLine("FAIL replay: " + DescribeMismatch(*result.firstMismatch, options.loops));
    WriteLine(std::to_string(result.mismatches) + " of " + std::to_string(result.reads) +
              " reads answered otherwise than recorded");
    WriteMismatchGroups(result.mismatchGroups, options.loops);
  } else {
    WriteLine("all " + std::to_string(result.reads) + " reads answered as recorded");
  }
  if (result.endsEarly) {
    WriteLine("the trace ends early, " + *result.endsEarly + ": " +
              std::to_string(result.accesses) + " accesses replayed");
  }
  return run.Finish(
      [&] { return ReplayResultsJson(options, result, DescribeRunSetting(options.prefix)); },
      result.mismatches == 0 ? 0 : 1);
}

}  // namespace portlink
