// port-bench --record: the accesses the benchmark makes, and what they were answered, as a
// trace. Streamed to the file as the run goes, or, with a bound (--stop-above-us), kept in
// a ring in memory of the last kKeptAccesses until the first access slower than the bound
// ends the run, and written then: no disk write while the run goes on.
//
// Stopped by the user (Ctrl+C, SIGTERM, SIGHUP) while it records, the program first
// finishes the file with what it has (a thread of the recording's own does it, whatever
// the run is waiting for), then ends as that stop ends it; a second stop ends it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AccessClock.h"
#include "IPCThrd.h"
#include "TraceAccess.h"
#include "TraceRecorder.h"

namespace portlink {

class AccessRecording {
 public:
  static constexpr std::size_t kKeptAccesses = 100000;

  // Creates the file (raises TraceError when it cannot be had).
  AccessRecording(const std::string& path, std::optional<double> stopAboveUs);
  AccessRecording(const AccessRecording&) = delete;
  AccessRecording& operator=(const AccessRecording&) = delete;
  ~AccessRecording();

  std::uint64_t Now() const { return recorder_ ? recorder_->Now() : clock_.Now(); }

  // False once the access was slower than the bound: the run ends there. From the run's
  // one thread.
  bool Record(std::uint64_t asked, std::uint64_t answered, bool isWrite, std::uint8_t portIndex,
              std::uint8_t writeValue, std::uint8_t readValue) noexcept {
    // Once the file is being finished, what comes after is not in it.
    if (finishing_.load()) return true;
    const std::uint64_t count = count_.load(std::memory_order_relaxed) + 1;
    if (recorder_) {
      recorder_->Record(asked, answered, isWrite, portIndex, writeValue, readValue, kSpanSent);
      count_.store(count, std::memory_order_release);
      return true;
    }
    TraceAccess& slot = ring_[(count - 1) % kKeptAccesses];
    slot = TraceAccess{{isWrite, portIndex, writeValue, kSpanSent}, asked, answered, readValue};
    count_.store(count, std::memory_order_release);
    if (!bounded_ || clock_.Nanoseconds(answered - asked) <= stopAboveNs_) return true;
    slowest_ = clock_.Nanoseconds(answered - asked);
    return false;
  }

  // Whether the bound holds for the accesses from now on: not for the run's first, which
  // may wait for a host that comes later.
  void Bound(bool bounded) { bounded_ = bounded; }
  std::uint64_t Count() const { return count_.load(std::memory_order_relaxed); }
  // Whether an access ended the run, and how long it took.
  bool Stopped() const { return slowest_ != 0; }
  std::uint64_t StoppedAtNs() const { return slowest_; }

  // Writes what is kept and closes the file; the error's text, or empty. Once: later
  // calls give the same.
  std::string Finish();

 private:
  static constexpr std::int64_t kSpanSent = 1000000;  // what the program side sends

  // The stop requests' thread: on one, finishes the file and ends the program as the
  // stop asked; at the recording's end, ends.
  void WaitForStop();
  // Finish's work, once; `runGoesOn` when the run may be putting an access in meanwhile.
  std::string FinishOnce(bool runGoesOn);

  std::unique_ptr<TraceRecorder> recorder_;
  std::string path_;
  AccessClock clock_;
  std::uint64_t startTicks_ = 0;
  std::uint64_t stopAboveNs_ = 0;
  std::vector<TraceAccess> ring_;
  std::atomic<std::uint64_t> count_{0};
  std::uint64_t slowest_ = 0;
  bool bounded_ = true;

  std::atomic<bool> finishing_{false};
  std::mutex finishingOnce_;  // between the run and the stop requests' thread
  bool finished_ = false;
  std::string error_;

  THandledObject wakeStopThread_;  // set by a stop request, and at the recording's end
  std::thread stopThread_;
};

}  // namespace portlink
