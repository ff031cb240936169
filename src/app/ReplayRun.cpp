#include "ReplayRun.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "AccessClock.h"
#include "Console.h"
#include "JsonReport.h"
#include "LatencyText.h"
#include "Machine.h"
#include "Port_SMDef.h"
#include "RateLine.h"
#include "ReportWriter.h"
#include "SystemPlus.h"
#include "TraceReader.h"

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;

// Closer than this to an access's time the replay spins instead of sleeping: a sleep
// ends up to tens of microseconds late, which the lag would show.
constexpr std::chrono::microseconds kSpinBefore{200};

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
  if (access.portIndex <= 2) return;
  char address[8];
  std::snprintf(address, sizeof address, "0x%03x", kTraceBaseAddress + access.portIndex);
  throw TraceError(path + ": access " + std::to_string(number) + " is of port " + address +
                   ", which the program's side of the link cannot make");
}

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
  if (!options.topSpeed) result.lag.emplace();
  if (options.latency) result.latency.emplace();
  const Clock::time_point start = Clock::now();
  for (int loop = 1; loop <= options.loops; ++loop) {
    if (loop > 1) trace = std::make_unique<ReplayTrace>(path);
    const Clock::time_point loopStart = Clock::now();
    std::uint64_t i = 0;
    for (std::optional<TraceAccess> next = trace->Next(); next; next = trace->Next(), ++i) {
      const TraceAccess& access = *next;
      if (result.lag) {
        const Clock::time_point target = ReplayDue(loopStart, access.askedNs, options.speed);
        WaitUntil(target);
        result.lag->Record(static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - target).count()));
      }
      const auto address = static_cast<std::uint16_t>(kTraceBaseAddress + access.portIndex);
      const std::uint64_t asked = result.latency ? clock.Now() : 0;
      if (access.isWrite) {
        WritePort(address, access.writeValue);
      } else {
        const std::uint8_t answered = ReadPort(address);
        ++result.reads;
        if (options.compare && answered != access.readValue && result.mismatches++ == 0) {
          result.firstMismatch =
              ReplayMismatch{i + 1, loop, access.askedNs, address, access.readValue, answered};
        }
      }
      if (result.latency) result.latency->Record(clock.Nanoseconds(clock.Now() - asked));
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
  ReportWriter report(options.jsonPath);
  StartConsoleOutput(report.ToStandardOutput(), !options.progress, /*unwritableIsError=*/true);
  const AccessClock clock;
  if (!InitPortNamed(options.prefix, options.timeoutMs, report.Messages())) {
    std::fputs("Could not init port...\n", report.Messages());
    return 1;
  }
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
  } else {
    WriteLine("all " + std::to_string(result.reads) + " reads answered as recorded");
  }
  if (result.endsEarly) {
    WriteLine("the trace ends early, " + *result.endsEarly + ": " +
              std::to_string(result.accesses) + " accesses replayed");
  }
  if (report.Asked()) report.Write(ReplayJsonReport(options, result));
  if (!FinishStandardOutput()) return 1;
  return result.mismatches == 0 ? 0 : 1;
}

}  // namespace portlink
