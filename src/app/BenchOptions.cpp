#include "BenchOptions.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>

#include "CommandLine.h"
#include "HostCheck.h"

namespace portlink {

namespace {

const std::map<std::string, PhaseId> kPhaseNames = {{"pc-write", PhaseId::PcWrite},
                                                    {"pd-write", PhaseId::PdWrite},
                                                    {"pd-read", PhaseId::PdRead},
                                                    {"all", PhaseId::All}};

}  // namespace

const char* PhaseName(PhaseId phase) {
  for (const auto& [name, id] : kPhaseNames) {
    if (id == phase) return name.c_str();
  }
  return "?";
}

ParsedCommandLine ParseBenchOptions(int argc, char** argv) {
  BenchOptions options;
  options.scripted = argc > 1;
  CLI::App app{"Measures how fast a port host answers port accesses over the port link.",
               "port-bench"};
  app.set_version_flag("--version", std::string("port-bench ") + kProgramVersion);
  std::vector<std::string> phaseNames;
  std::string jsonPath;
  std::uint64_t timeoutMs = options.timeoutMs;

  app.add_option("--prefix", options.prefix, "the link's prefix (default Port1)")
      ->type_name("NAME")
      ->check(LinkPrefix());
  app.add_option("--accesses", options.iterations, "iterations per phase (default 100000)")
      ->type_name("N")
      ->transform(WholeNumber())
      ->check(CLI::Range(1L, 1000000000L));
  app.add_option("--phase", phaseNames, "pc-write, pd-write, pd-read or all; repeatable")
      ->type_name("NAME")
      ->check(CLI::IsMember({"pc-write", "pd-write", "pd-read", "all"}));
  app.add_option("--warmup", options.warmup, "untimed accesses before each phase (default 0)")
      ->type_name("N")
      ->transform(WholeNumber())
      ->check(CLI::Range(0L, 1000000000L));
  app.add_option("--repeat", options.repeat, "run the phases K times and report the median")
      ->type_name("K")
      ->transform(WholeNumber())
      ->check(CLI::Range(1, 1000));
  CLI::Option* latency =
      app.add_flag("--latency", options.latency, "time every access and print its distribution");
  app.add_flag("--histogram", options.histogram, "with --latency: a text histogram per phase")
      ->needs(latency);
  app.add_option("--json", jsonPath, "write every figure to FILE (- for standard output)")
      ->type_name("FILE")
      ->check(FileName());
  app.add_flag("--no-wait", options.noWait, "end without waiting for Enter");
  bool noProgress = false;
  app.add_flag("--no-progress", noProgress, "no progress texts: for logs");
  CLI::Option* timeout =
      app.add_option("--timeout-ms", timeoutMs, "how long an access waits for the host")
          ->type_name("MS")
          ->transform(WholeNumber())
          ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{INFINITE - 1}));
  CLI::Option* check = app.add_flag(
      "--check", options.check,
      "check that the host keeps the link's protocol, rule by rule, instead of the run");
  double maxLatencyUs = 0;
  std::string model;
  app.add_option("--max-latency-us", maxLatencyUs, "with --check: fail a p99 above US")
      ->type_name("US")
      ->check(FiniteNumber())
      ->check(CLI::PositiveNumber)
      ->needs(check);
  app.add_option("--model", model, "with --check: also check the register model 'registers'")
      ->type_name("NAME")
      ->check(CLI::IsMember({"registers"}))
      ->needs(check);
  // A check runs its own fixed series: the run's options have no place beside it.
  for (const char* runOption : {"--accesses", "--phase", "--warmup", "--repeat", "--latency",
                                "--histogram", "--no-wait", "--no-progress"}) {
    check->excludes(app.get_option(runOption));
  }

  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return {{}, *status};
  if (options.check) {
    if (app.count("--max-latency-us") != 0) options.maxLatencyUs = maxLatencyUs;
    options.modelRegisters = model == "registers";
    if (timeout->count() == 0) timeoutMs = kCheckTimeoutMs;
  }
  if (!phaseNames.empty()) {
    options.phases.clear();
    for (const std::string& name : phaseNames) options.phases.push_back(kPhaseNames.at(name));
  }
  if (app.count("--json") != 0) options.jsonPath = jsonPath;
  options.progress = !noProgress;
  options.timeoutMs = static_cast<DWORD>(timeoutMs);
  return {options, 0};
}

}  // namespace portlink
