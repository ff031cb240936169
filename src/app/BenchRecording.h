// port-bench --record: the accesses the benchmark makes, and what they were answered, as a
// trace. Streamed to the file as the run goes, or, with a bound (--stop-above-us), kept in
// a ring in memory of the last kKeptAccesses until the first access slower than the bound
// ends the run, and written then: no disk write while the run goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AccessClock.h"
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

  // False once the access was slower than the bound: the run ends there.
  bool Record(std::uint64_t asked, std::uint64_t answered, bool isWrite, std::uint8_t portIndex,
              std::uint8_t writeValue, std::uint8_t readValue) noexcept {
    ++count_;
    if (recorder_) {
      recorder_->Record(asked, answered, isWrite, portIndex, writeValue, readValue, kSpanSent);
      return true;
    }
    TraceAccess& slot = ring_[(count_ - 1) % kKeptAccesses];
    slot = TraceAccess{asked, answered, isWrite, portIndex, writeValue, readValue, kSpanSent};
    if (!bounded_ || clock_.Nanoseconds(answered - asked) <= stopAboveNs_) return true;
    slowest_ = clock_.Nanoseconds(answered - asked);
    return false;
  }

  // Whether the bound holds for the accesses from now on: not for the run's first, which
  // may wait for a host that comes later.
  void Bound(bool bounded) { bounded_ = bounded; }
  std::uint64_t Count() const { return count_; }
  // Whether an access ended the run, and how long it took.
  bool Stopped() const { return slowest_ != 0; }
  std::uint64_t StoppedAtNs() const { return slowest_; }

  // Writes what is kept and closes the file; the error's text, or empty.
  std::string Finish();

 private:
  static constexpr std::int64_t kSpanSent = 1000000;  // what the program side sends

  std::unique_ptr<TraceRecorder> recorder_;
  std::string path_;
  AccessClock clock_;
  std::uint64_t startTicks_ = 0;
  std::uint64_t stopAboveNs_ = 0;
  std::vector<TraceAccess> ring_;
  std::uint64_t count_ = 0;
  std::uint64_t slowest_ = 0;
  std::string error_;
  bool finished_ = false;
  bool bounded_ = true;
};

}  // namespace portlink
