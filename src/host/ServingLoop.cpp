#include "ServingLoop.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "Exception.h"
#include "StandardStreams.h"
#include "StopRequests.h"
#include "TraceReader.h"

namespace portlink {

std::optional<ServingLoop> ServingLoop::Start(ServingOptions options) {
  UseBinaryStandardStreams();
  std::unique_ptr<TraceRecorder> recorder;
  if (options.recordPath) {
    try {
      recorder = std::make_unique<TraceRecorder>(
          *options.recordPath, options.program + " " + PORT_BENCH_VERSION,
          [program = options.program, note = options.unrecordedNote](const std::string& error) {
            std::fprintf(stderr, "%s: %s; %s\n", program.c_str(), error.c_str(), note.c_str());
          });
    } catch (const TraceError& error) {
      std::fprintf(stderr, "%s: %s\n", options.program.c_str(), error.what());
      return std::nullopt;
    }
  }
  return ServingLoop(std::move(options), std::move(recorder));
}

ServingLoop::ServingLoop(ServingOptions options, std::unique_ptr<TraceRecorder> recorder)
    : options_(std::move(options)), recorder_(std::move(recorder)) {
  if (options_.delayUs != 0 || options_.jitterUs != 0) {
    delay_.emplace(options_.delayUs, options_.jitterUs);
  }
}

int ServingLoop::Serve(PortHost& host, const AccessHandler& answer, const std::string& serving,
                       PortLink* onward) {
  // Until the end: a request while the figures are said or the trace is finished is
  // taken as one more stop, and does not end the process.
  const StopRequestRoute stopRequests(host, onward);
  if (!options_.quiet) {
    std::printf("%s: %s\n", options_.program.c_str(), serving.c_str());
    std::fflush(stdout);
  }
  try {
    ServeUntilStopped(host, answer);
  } catch (const Exception& error) {
    // A stop while the access was on its way: unanswered, it goes back to the host's link
    // for the host that comes next.
    if (onward == nullptr || error.Code() != ERROR_CANCELLED) throw;
  }
  if (options_.stats) {
    for (const std::string& line : stats_.Report()) {
      std::printf("%s: %s\n", options_.program.c_str(), line.c_str());
    }
  }
  // Every access served is in the file, or the report said why not.
  return recorder_ && !recorder_->Finish() ? 1 : 0;
}

void ServingLoop::ServeUntilStopped(PortHost& host, const AccessHandler& answer) {
  const bool stats = options_.stats;
  TraceRecorder* const recorder = recorder_.get();
  host.Serve([&](const PortAccess& access) {
    // The clock only when asked for: the reference host's answer costs no more than that.
    const auto start =
        stats ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const std::uint64_t asked = recorder != nullptr ? recorder->Now() : 0;
    const std::uint8_t answered = answer(access);
    if (delay_) delay_->Spend();
    if (stats) stats_.Count(access, std::chrono::steady_clock::now() - start);
    if (recorder != nullptr) {
      recorder->Record(asked, recorder->Now(), access.isWrite, access.portIndex,
                       access.isWrite ? access.writeValue : std::uint8_t{0},
                       access.isWrite ? std::uint8_t{0} : answered, access.span);
    }
    return answered;
  });
}

}  // namespace portlink
