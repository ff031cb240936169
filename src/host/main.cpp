// port-host: the reference port host. Serves the link until asked to stop.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "AnswerDelay.h"
#include "CpuList.h"
#include "HostOptions.h"
#include "LinkFaults.h"
#include "PortHost.h"
#include "RegisterModel.h"
#include "ServiceStats.h"
#include "StandardStreams.h"
#include "StopRequests.h"
#include "TraceReader.h"
#include "TraceRecorder.h"
#include "UnhandledError.h"

namespace portlink {

namespace {

void RecordServed(TraceRecorder& recorder, std::uint64_t asked, const PortAccess& access,
                  std::uint8_t answer) {
  recorder.Record(asked, recorder.Now(), access.isWrite, access.portIndex,
                  access.isWrite ? access.writeValue : std::uint8_t{0}, access.isWrite ? 0 : answer,
                  access.span);
}

int ServeUntilStopped(int argc, char** argv) {
  const ParsedHostCommandLine command = ParseHostOptions(argc, argv);
  if (!command.options) return command.exitStatus;
  const HostOptions& options = *command.options;
  // Before any thread starts: they take the CPUs of the one that starts them.
  if (std::string error; !options.cpus.empty() && !RunOnCpus(options.cpus, error)) {
    std::fprintf(stderr, "port-host: --cpu: %s\n", error.c_str());
    return 1;
  }
  UseBinaryStandardStreams();
  // Before the link is touched: a file that cannot be written ends the program at once.
  std::unique_ptr<TraceRecorder> recorder;
  if (options.recordPath) {
    try {
      recorder = std::make_unique<TraceRecorder>(
          *options.recordPath, std::string("port-host ") + PORT_BENCH_VERSION,
          [](const std::string& error) {
            std::fprintf(stderr, "port-host: %s; serving goes on, unrecorded\n", error.c_str());
          });
    } catch (const TraceError& error) {
      std::fprintf(stderr, "port-host: %s\n", error.what());
      return 1;
    }
  }
  // What keeps the link from being opened is said in words, with what to do.
  std::optional<PortHost> opened;
  ExplainingLinkFaults(options.prefix, [&] { opened.emplace(options.prefix); });
  PortHost& host = *opened;
  RegisterModel registers;
  AnswerDelay delay(options.delayUs, options.jitterUs);
  ServiceStats stats;
  const StopRequestRoute stopRequests(host);
  if (!options.quiet) {
    std::fputs(("port-host: serving " + options.prefix + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  const bool slow = options.delayUs != 0 || options.jitterUs != 0;
  host.Serve([&](const PortAccess& access) {
    // The clock only when asked for: the reference host's answer costs no more than that.
    const auto start =
        options.stats ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const std::uint64_t asked = recorder ? recorder->Now() : 0;
    const std::uint8_t answer = registers.Serve(access);
    if (slow) delay.Spend();
    if (options.stats) stats.Count(access, std::chrono::steady_clock::now() - start);
    if (recorder) RecordServed(*recorder, asked, access, answer);
    return answer;
  });
  if (options.stats) {
    for (const std::string& line : stats.Report()) std::printf("port-host: %s\n", line.c_str());
  }
  // Every access served is in the file, or the report said why not.
  if (recorder && !recorder->Finish()) return 1;
  return 0;
}

}  // namespace

}  // namespace portlink

int main(int argc, char** argv) {
  return portlink::RunReportingErrors([&] { return portlink::ServeUntilStopped(argc, argv); });
}
