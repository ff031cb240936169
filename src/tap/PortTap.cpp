#include "PortTap.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Exception.h"
#include "FileRoles.h"
#include "HandOn.h"
#include "OnwardStops.h"
#include "PortHost.h"
#include "PortLink.h"
#include "ServiceStats.h"
#include "StandardStreams.h"
#include "StopRequests.h"
#include "TraceReader.h"
#include "TraceRecorder.h"

namespace portlink {

namespace {

struct TapOptions {
  std::string prefix = kDefaultPortPrefix;
  std::string to;
  std::optional<std::string> recordPath;
  bool quiet = false;
  bool stats = false;
};

std::optional<TapOptions> ParseTapOptions(int argc, char** argv, int& status) {
  TapOptions options;
  CLI::App app{
      "Serves the program on one link as its host and hands each access on, "
      "unchanged, to the host on another.",
      "port-tap"};
  app.set_version_flag("--version", std::string("port-tap ") + PORT_BENCH_VERSION);
  app.add_option("--prefix", options.prefix, WithDefault("the program's link", options.prefix))
      ->type_name("NAME")
      ->check(LinkPrefix());
  app.add_option("--to", options.to, "the host's link, which the accesses go on to")
      ->type_name("NAME")
      ->required()
      ->check(LinkPrefix());
  std::string recordPath;
  app.add_option("--record", recordPath, "record every access passed on to FILE (pcapng)")
      ->type_name("FILE")
      ->check(FileName());
  app.add_flag("--quiet", options.quiet, "do not say when serving starts");
  app.add_flag("--stats", options.stats,
               "on stop, print the accesses handed on per register and the time they took");
  if (const std::optional<int> parsed = ParseCommandLine(app, argc, argv)) {
    status = *parsed;
    return std::nullopt;
  }
  if (const std::optional<int> refused = RefuseSameFile("port-tap", {{"--record", recordPath}})) {
    status = *refused;
    return std::nullopt;
  }
  if (options.to == options.prefix) {
    std::fputs("port-tap: --to names the link the tap serves; it takes another link\n", stderr);
    status = 2;
    return std::nullopt;
  }
  if (app.count("--record") != 0) options.recordPath = recordPath;
  return options;
}

}  // namespace

int RunPortTap(int argc, char** argv) {
  int status = 0;
  const std::optional<TapOptions> options = ParseTapOptions(argc, argv, status);
  if (!options) return status;
  UseBinaryStandardStreams();
  std::unique_ptr<TraceRecorder> recorder;
  if (options->recordPath) {
    try {
      recorder = std::make_unique<TraceRecorder>(
          *options->recordPath, std::string("port-tap ") + PORT_BENCH_VERSION,
          [](const std::string& error) {
            std::fprintf(stderr, "port-tap: %s; the accesses go on, unrecorded\n", error.c_str());
          });
    } catch (const TraceError& error) {
      std::fprintf(stderr, "port-tap: %s\n", error.what());
      return 1;
    }
  }
  // The host's side first: the program is served only once its accesses can go on.
  PortLink onward;
  if (!onward.Open(options->to)) {
    std::fprintf(stderr, "port-tap: could not open the link %s\n", options->to.c_str());
    return 1;
  }
  PortHost tap(options->prefix);
  const StopRequestRoute stopRequests(tap);
  const OnwardStopRoute onwardStops(onward);
  if (!options->quiet) {
    std::printf("port-tap: serving %s, handing on to %s\n", options->prefix.c_str(),
                options->to.c_str());
    std::fflush(stdout);
  }
  ServiceStats stats;
  try {
    tap.Serve([&](const PortAccess& access) {
      const auto start = options->stats ? std::chrono::steady_clock::now()
                                        : std::chrono::steady_clock::time_point{};
      const std::uint64_t asked = recorder ? recorder->Now() : 0;
      const std::uint8_t answer = HandOn(onward, access);
      if (recorder) {
        recorder->Record(asked, recorder->Now(), access.isWrite, access.portIndex,
                         access.isWrite ? access.writeValue : std::uint8_t{0}, answer, access.span);
      }
      if (options->stats) stats.Count(access, std::chrono::steady_clock::now() - start);
      return answer;
    });
  } catch (const Exception& error) {
    // A stop while the access was on its way: unanswered, it goes back to the tap's link
    // for the host that comes next.
    if (error.Code() != ERROR_CANCELLED) throw;
  }
  if (options->stats) {
    for (const std::string& line : stats.Report()) std::printf("port-tap: %s\n", line.c_str());
  }
  return recorder && !recorder->Finish() ? 1 : 0;
}

}  // namespace portlink
