#include "LinkCommand.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "EscapedName.h"
#include "LinkClean.h"
#include "LinkStateText.h"
#include "LinkSurvey.h"

namespace portlink {

namespace {

// Long enough to count many accesses of a running link (millions a second), short enough
// to wait for at a prompt.
constexpr unsigned kDefaultSampleMs = 200;
constexpr unsigned kMaxSampleMs = 60000;

// The names' rule without asking the platform: opening a name, as the programs' check
// does, removes a leftover under it, and a look changes nothing.
CLI::Validator LookedAtPrefix() {
  return CLI::Validator(
      [](const std::string& prefix) -> std::string {
        if (prefix.empty() || prefix.find('/') != std::string::npos) {
          return "takes a link's prefix: 1 or more bytes, no '/', not '" + EscapedName(prefix) +
                 "'";
        }
        return {};
      },
      "");
}

// JSON holds text: a name that is not UTF-8 (any bytes but '/' make a name) gets U+FFFD
// for its stray bytes, where the lines escape them, rather than no output at all.
std::string JsonText(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Print(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
}

std::vector<LinkView> Viewed(const std::vector<LinkState>& links, unsigned sampleMs) {
  const std::vector<std::optional<double>> rates = SampleAccessRates(links, sampleMs);
  std::vector<LinkView> views;
  views.reserve(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) views.push_back({&links[i], rates[i]});
  return views;
}

int Finish() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("port-link: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int RunLinkCommand(int argc, char** argv) {
  CLI::App app{
      "Shows the port links on this machine: their files, who holds each role, the "
      "turn and the access rate; and removes what processes that are gone left.",
      "port-link"};
  bool json = false;
  unsigned sampleMs = kDefaultSampleMs;
  app.add_flag("--json", json, "write JSON instead of lines, for scripts");
  app.add_option("--sample-ms", sampleMs,
                 WithDefault("count the accesses over MS milliseconds, 1 to " +
                                 std::to_string(kMaxSampleMs),
                             std::to_string(kDefaultSampleMs)))
      ->type_name("MS")
      ->check(CLI::Range(1u, kMaxSampleMs).description(""));
  app.set_version_flag("--version", std::string("port-link ") + PORT_BENCH_VERSION);
  app.require_subcommand(1);
  // --json and --sample-ms after the command too, as users write them.
  app.fallthrough();
  CLI::App* list = app.add_subcommand("list", "one line per link: its roles, turn and rate");
  std::optional<std::string> prefix;
  CLI::App* show =
      app.add_subcommand("show", "a link's roles, turn, rate, files and what a clean removes");
  show->add_option("PREFIX", prefix, "the link (default: every link)")->check(LookedAtPrefix());
  CLI::App* clean =
      app.add_subcommand("clean",
                         "remove the link's files that nobody holds and that you own; say why the "
                         "others stay");
  clean->add_option("PREFIX", prefix, "the link (default: every link)")->check(LookedAtPrefix());
  app.footer("show and clean take a link's PREFIX; without one, every link.\n");
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return *status;

  const std::vector<LinkState> links = SurveyLinks(prefix);
  // Nothing to clean is a clean that is done.
  if (prefix && links.empty() && !*clean) {
    std::fprintf(stderr, "port-link: no files of the link %s on this machine\n",
                 EscapedName(*prefix).c_str());
    return 1;
  }
  if (*clean) {
    const std::vector<CleanStep> steps = Clean(links);
    if (json) {
      std::cout << JsonText(CleanJson(steps)) << "\n";
    } else {
      Print(CleanLines(steps));
    }
    const int written = Finish();
    for (const CleanStep& step : steps) {
      if (step.failed) return 1;
    }
    return written;
  }
  const std::vector<LinkView> views = Viewed(links, sampleMs);
  if (json) {
    nlohmann::json all = nlohmann::json::array();
    for (const LinkView& view : views) all.push_back(LinkJson(view, sampleMs));
    std::cout << JsonText(all) << "\n";
  } else if (*list) {
    Print(ListLines(views));
    if (views.empty()) std::printf("no port links on this machine\n");
  } else if (*show) {
    for (const LinkView& view : views) Print(ShowLines(view, sampleMs));
    if (views.empty()) std::printf("no port links on this machine\n");
  }
  return Finish();
}

}  // namespace portlink
