#include "BenchRecording.h"

#include <cmath>
#include <csignal>
#include <cstdio>

#include "TraceFile.h"
#include "TraceReader.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

// The one recording of the process that a stop request finishes: the console's routines
// take no argument. Set while a recording lives.
std::atomic<HANDLE> stopThreadWake{nullptr};
std::atomic<int> stopSignal{0};

int SignalOf(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return SIGINT;
#ifdef SIGHUP
  if (event == CTRL_CLOSE_EVENT) return SIGHUP;
#endif
  return SIGTERM;
}

// Runs in a signal handler on Linux and on a thread of its own on Windows: it only wakes
// the recording's thread, which is safe in both. A second stop is left to the system,
// which ends the program at once.
BOOL WINAPI OnStopRequest(DWORD event) {
  const HANDLE wake = stopThreadWake.load();
  if (wake == nullptr) return FALSE;
  int none = 0;
  if (!stopSignal.compare_exchange_strong(none, SignalOf(event))) return FALSE;
  SetEvent(wake);
  return TRUE;
}

}  // namespace

AccessRecording::AccessRecording(const std::string& path, std::optional<double> stopAboveUs)
    : path_(path), wakeStopThread_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  const std::string application = std::string("port-bench ") + PORT_BENCH_VERSION;
  if (!stopAboveUs) {
    recorder_ = std::make_unique<TraceRecorder>(
        path, application, [this](const std::string& error) { error_ = error; });
  } else {
    // Had now, so that a file that cannot be written ends the program before the run,
    // and a trace from the start: one that is killed leaves no accesses, not no trace.
    WriteTraceFile(path, application, {});
    startTicks_ = clock_.Now();
    stopAboveNs_ = static_cast<std::uint64_t>(std::llround(*stopAboveUs * 1000));
    ring_.resize(kKeptAccesses);
  }
  if (!wakeStopThread_.IsValid()) return;  // then a stop ends the program as without --record
  stopSignal.store(0);
  stopThreadWake.store(wakeStopThread_.Handle());
  stopThread_ = std::thread([this] { WaitForStop(); });
  SetConsoleCtrlHandler(OnStopRequest, TRUE);
}

AccessRecording::~AccessRecording() {
  static_cast<void>(Finish());
  if (!stopThread_.joinable()) return;
  SetConsoleCtrlHandler(OnStopRequest, FALSE);
  stopThreadWake.store(nullptr);
  SetEvent(wakeStopThread_.Handle());
  stopThread_.join();
}

void AccessRecording::WaitForStop() {
  WaitForSingleObject(wakeStopThread_.Handle(), INFINITE);
  const int signal = stopSignal.load();
  if (signal == 0) return;  // the recording's end
  const std::string error = FinishOnce(/*runGoesOn=*/true);
  if (!error.empty()) std::fprintf(stderr, "port-bench: %s\n", error.c_str());
  // Ends as the stop would have without a recording: no routine of ours is left to take it.
  SetConsoleCtrlHandler(OnStopRequest, FALSE);
  std::raise(signal);
}

std::string AccessRecording::Finish() { return FinishOnce(/*runGoesOn=*/false); }

std::string AccessRecording::FinishOnce(bool runGoesOn) {
  const std::lock_guard lock(finishingOnce_);
  if (finished_) return error_;
  finished_ = true;
  finishing_.store(true);
  if (recorder_) {
    static_cast<void>(recorder_->Finish());
    return error_;
  }
  // An access the run put in before it saw finishing_ may still be going into the slot
  // after the newest: when the ring has gone round, that is the oldest one's, left out.
  const std::uint64_t count = count_.load(std::memory_order_acquire);
  const std::uint64_t kept = count < kKeptAccesses ? count : kKeptAccesses - (runGoesOn ? 1 : 0);
  std::vector<TraceAccess> accesses;
  accesses.reserve(kept);
  for (std::uint64_t i = count - kept; i < count; ++i) {
    TraceAccess access = ring_[i % kKeptAccesses];
    const auto since = [&](std::uint64_t ticks) {
      return clock_.Nanoseconds(ticks > startTicks_ ? ticks - startTicks_ : 0);
    };
    access.askedNs = since(access.askedNs);
    access.answeredNs = std::max(access.askedNs, since(access.answeredNs));
    accesses.push_back(access);
  }
  try {
    WriteTraceFile(path_, std::string("port-bench ") + PORT_BENCH_VERSION, accesses);
  } catch (const TraceError& error) {
    error_ = error.what();
  }
  return error_;
}

}  // namespace portlink
