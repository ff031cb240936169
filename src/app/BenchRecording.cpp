#include "BenchRecording.h"

#include <cmath>
#include <cstdio>

#include "TraceFile.h"
#include "TraceReader.h"

namespace portlink {

AccessRecording::AccessRecording(const std::string& path, std::optional<double> stopAboveUs)
    : path_(path) {
  if (!stopAboveUs) {
    recorder_ =
        std::make_unique<TraceRecorder>(path, std::string("port-bench ") + PORT_BENCH_VERSION,
                                        [this](const std::string& error) { error_ = error; });
    return;
  }
  // Had now, so that a file that cannot be written ends the program before the run.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw TraceError(path + ": cannot be written");
  std::fclose(file);
  startTicks_ = clock_.Now();
  stopAboveNs_ = static_cast<std::uint64_t>(std::llround(*stopAboveUs * 1000));
  ring_.resize(kKeptAccesses);
}

AccessRecording::~AccessRecording() { static_cast<void>(Finish()); }

std::string AccessRecording::Finish() {
  if (finished_) return error_;
  finished_ = true;
  if (recorder_) {
    static_cast<void>(recorder_->Finish());
    return error_;
  }
  const std::uint64_t kept = std::min<std::uint64_t>(count_, kKeptAccesses);
  std::vector<TraceAccess> accesses;
  accesses.reserve(kept);
  for (std::uint64_t i = count_ - kept; i < count_; ++i) {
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
