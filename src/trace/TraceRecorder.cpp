/*
 * Moves recorded accesses from the ring to the trace file on a thread of its own. The constructor
 * starts WriteOut, which calls Drain until it has seen finishing_ set and then found the ring
 * empty; Finish sets that flag, joins the thread and closes the file. head_ and tail_ only grow,
 * so their difference is the number of accesses waiting.
 */
#include "TraceRecorder.h"

#include <chrono>

namespace portlink {

namespace {
// How long the writer sleeps while the ring is empty: short beside what the ring holds,
// long enough to cost nothing.
constexpr std::chrono::milliseconds kWriterPause{2};
}  // namespace

TraceRecorder::TraceRecorder(const std::string& path, const std::string& application,
                             WriteFailureHandler onWriteFailure)
    : startTicks_(clock_.Now()),
      file_(path, application),
      onWriteFailure_(std::move(onWriteFailure)),
      ring_(kRingSlots),
      converted_(kRingSlots) {
  writer_ = std::thread([this] { WriteOut(); });
}

TraceRecorder::~TraceRecorder() { static_cast<void>(Finish()); }

void TraceRecorder::WaitForRoom() noexcept { std::this_thread::yield(); }

bool TraceRecorder::Drain() {
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  if (head == tail) return false;
  std::size_t count = 0;
  for (std::uint64_t i = tail; i != head; ++i, ++count) {
    TraceAccess access = ring_[i % kRingSlots];
    // Ticks read before the recording's start count as its start.
    const std::uint64_t asked = access.askedNs > startTicks_ ? access.askedNs - startTicks_ : 0;
    const std::uint64_t answered =
        access.answeredNs > startTicks_ ? access.answeredNs - startTicks_ : 0;
    access.askedNs = clock_.Nanoseconds(asked);
    // Keeps the answer from preceding the question, so that answeredNs - askedNs cannot wrap.
    access.answeredNs = std::max(access.askedNs, clock_.Nanoseconds(answered));
    converted_[count] = access;
  }
  // Comes after the copying, since Record may overwrite these slots from here on, and before the
  // write, so that a slow file does not hold them.
  tail_.store(head, std::memory_order_release);
  if (!failed_ && !file_.Write(std::span(converted_.data(), count))) {
    failed_ = true;
    if (onWriteFailure_) onWriteFailure_(file_.Error());
  }
  return true;
}

void TraceRecorder::WriteOut() {
  for (;;) {
    // Read before Drain: whatever was recorded before the flag was set is then seen by that Drain,
    // and an empty ring means nothing is left.
    const bool finishing = finishing_.load(std::memory_order_acquire);
    if (Drain()) continue;
    if (finishing) return;
    std::this_thread::sleep_for(kWriterPause);
  }
}

bool TraceRecorder::Finish() {
  // A second call, such as the destructor's after Finish, finds the thread joined and only repeats
  // the result.
  if (!writer_.joinable()) return !failed_;
  finishing_.store(true, std::memory_order_release);
  writer_.join();
  if (!file_.Close() && !failed_) {
    failed_ = true;
    if (onWriteFailure_) onWriteFailure_(file_.Error());
  }
  return !failed_;
}

}  // namespace portlink
