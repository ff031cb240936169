#include "PortTap.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "FileRoles.h"
#include "HandOn.h"
#include "PortHost.h"
#include "PortLink.h"
#include "ServingLoop.h"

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
  std::optional<ServingLoop> loop =
      ServingLoop::Start({.program = "port-tap",
                          .recordPath = options->recordPath,
                          .unrecordedNote = "the accesses go on, unrecorded",
                          .stats = options->stats,
                          .quiet = options->quiet});
  if (!loop) return 1;
  // The host's side first: the program is served only once its accesses can go on.
  PortLink onward;
  if (!onward.Open(options->to)) {
    std::fprintf(stderr, "port-tap: could not open the link %s\n", options->to.c_str());
    return 1;
  }
  PortHost tap(options->prefix);
  return loop->Serve(
      tap, [&](const PortAccess& access) { return HandOn(onward, access); },
      "serving " + options->prefix + ", handing on to " + options->to, &onward);
}

}  // namespace portlink
