// Records accesses as they are served, at the cost of two clock readings and a copy:
// the serving side puts each access into a ring in memory, and a thread of the recorder's
// own writes the ring out in large blocks. Nothing on the serving side formats, allocates,
// locks or calls the system. A ring that the writer has not emptied in time (a disk that
// stalls) makes the serving side wait for room: a recording loses nothing.
//
//   TraceRecorder recorder(path, "port-host");
//   const auto asked = recorder.Now();
//   ... serve ...
//   recorder.Record(asked, recorder.Now(), isWrite, index, writeValue, readValue, span);
//   recorder.Finish();  // everything recorded is in the file
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AccessClock.h"
#include "TraceAccess.h"
#include "TraceFile.h"

namespace portlink {

class TraceRecorder {
 public:
  // Told once, from the writer's thread, when the file cannot be written; recording goes
  // on and its accesses are dropped, so that what is recorded goes on undisturbed.
  using WriteFailureHandler = std::function<void(const std::string&)>;

  // Creates the file (raises TraceError when it cannot) and starts the writer.
  TraceRecorder(const std::string& path, const std::string& application,
                WriteFailureHandler onWriteFailure);
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;
  ~TraceRecorder();

  // The recording's clock, in its own ticks.
  std::uint64_t Now() const { return clock_.Now(); }

  // From one thread only, the serving one.
  void Record(std::uint64_t askedTicks, std::uint64_t answeredTicks, bool isWrite,
              std::uint8_t portIndex, std::uint8_t writeValue, std::uint8_t readValue,
              std::int64_t span) noexcept {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    while (head - tail_.load(std::memory_order_acquire) >= kRingSlots) WaitForRoom();
    TraceAccess& slot = ring_[head % kRingSlots];
    slot.askedNs = askedTicks;  // ticks until the writer takes them
    slot.answeredNs = answeredTicks;
    slot.isWrite = isWrite;
    slot.portIndex = portIndex;
    slot.writeValue = writeValue;
    slot.readValue = readValue;
    slot.span = span;
    head_.store(head + 1, std::memory_order_release);
  }

  // Writes out everything recorded and closes the file; false when some of it could not
  // be written (onWriteFailure was told why). Recording ends with it.
  bool Finish();
  std::uint64_t Recorded() const { return head_.load(std::memory_order_relaxed); }

  // 2^18 accesses, 8 MiB: at a few million accesses a second, tens of milliseconds of
  // serving, many times the writer's pause between two looks.
  static constexpr std::uint64_t kRingSlots = std::uint64_t{1} << 18;

 private:
  static void WaitForRoom() noexcept;
  void WriteOut();
  // Empties the ring into the file once; false when it was empty.
  bool Drain();

  AccessClock clock_;
  std::uint64_t startTicks_;
  TraceFile file_;
  WriteFailureHandler onWriteFailure_;
  std::vector<TraceAccess> ring_;
  std::vector<TraceAccess> converted_;  // the writer's: a drained stretch in nanoseconds
  std::atomic<std::uint64_t> head_{0};  // the serving side's: accesses put in
  std::atomic<std::uint64_t> tail_{0};  // the writer's: accesses taken out
  std::atomic<bool> finishing_{false};
  bool failed_ = false;  // the writer's, read after it is joined
  std::thread writer_;
};

}  // namespace portlink
