/*
 * Turns the arguments into one BenchOptions, or into an exit status when there is to be no run.
 * CLI11 does the parsing: ParseBenchOptions registers each option with its value checks, then the
 * rules on which options need or exclude one another, and only then parses. Some values land
 * straight in the result; others go through locals, because their text must be converted or
 * because being given at all matters. Those locals are copied over after parsing, once the file
 * names have been compared with each other. PhaseName goes the other way, from a phase to its
 * command-line name.
 */
#include "BenchOptions.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <string>

#include "BenchRecording.h"
#include "CommandLine.h"
#include "CpuList.h"
#include "FileRoles.h"
#include "HostCheck.h"

namespace portlink {

namespace {

// A millionth of the recorded speed stretches a second to eleven days; a million times
// it is beyond any host's rate.
constexpr double kMinReplaySpeed = 1e-6;
constexpr double kMaxReplaySpeed = 1e6;

// Read in both directions: parsing looks a name up, PhaseName searches for the id. The names
// accepted by --phase are listed a second time at that option, and the two lists must agree: a
// name accepted there but absent here would make at() throw.
const std::map<std::string, PhaseId> kPhaseNames = {{"pc-write", PhaseId::PcWrite},
                                                    {"pd-write", PhaseId::PdWrite},
                                                    {"pd-read", PhaseId::PdRead},
                                                    {"all", PhaseId::All}};

// CLI::Range lets NaN through (no comparison with it is true): a speed is a number
// within the range, and nothing else.
const CLI::Validator kSpeedRange(
    [](const std::string& text) -> std::string {
      double speed = 0;
      const bool number = CLI::detail::lexical_cast(text, speed);
      if (!number || !(speed >= kMinReplaySpeed && speed <= kMaxReplaySpeed)) {
        return "takes a multiple from 0.000001 to 1000000, not '" + text + "'";
      }
      // To CLI11 an empty string means the value is accepted; any other text is the error.
      return {};
    },
    "");

// A bound above the clock's reading cost and below an hour; NaN is no bound.
const CLI::Validator kStopBound(
    [](const std::string& text) -> std::string {
      double bound = 0;
      // The unit is microseconds: 3.6e9 is 3600 seconds, and 0.001 is one nanosecond.
      // AccessRecording rounds the bound to whole nanoseconds, so the smallest one allowed still
      // becomes 1 and not 0.
      if (!CLI::detail::lexical_cast(text, bound) || !(bound >= 0.001 && bound <= 3.6e9)) {
        return "takes microseconds from 0.001 to 3600000000, not '" + text + "'";
      }
      return {};
    },
    "");

}  // namespace

// The pointer is into a key of the static map, so it stays valid while the program runs and is not
// to be freed. The loop has to bind by reference: the text of a copied key would be gone on
// return. An id without a name gives "?".
const char* PhaseName(PhaseId phase) {
  for (const auto& [name, id] : kPhaseNames) {
    if (id == phase) return name.c_str();
  }
  return "?";
}

ParsedCommandLine ParseBenchOptions(int argc, char** argv) {
  BenchOptions options;
  // Counts the raw arguments, not what they change: "--repeat 1" asks for the default and still
  // sets this.
  options.withArguments = argc > 1;
  CLI::App app{"Measures how fast a port host answers port accesses over the port link.",
               "port-bench"};
  app.set_version_flag("--version", std::string("port-bench ") + kProgramVersion);
  std::vector<std::string> phaseNames;
  std::string jsonPath;
  std::uint64_t timeoutMs = options.timeoutMs;

  app.add_option("--prefix", options.prefix, WithDefault("the link's prefix", options.prefix))
      ->type_name("NAME")
      ->check(LinkPrefix());
  // --accesses is the older name of --iterations, kept for the command lines that use it.
  for (const char* name : {"--iterations", "--accesses"}) {
    const bool older = std::string(name) == "--accesses";
    // Both names write to the same variable, so the rest of the program needs no knowledge of
    // which was used.
    CLI::Option* iterations =
        app.add_option(name, options.iterations,
                       older ? "the older name of --iterations"
                             : WithDefault("iterations per phase: an access each, three in "
                                           "phase all",
                                           std::to_string(options.iterations)))
            ->type_name("N")
            ->transform(WholeNumber())
            ->check(CLI::Range(1L, 1000000000L));
    // Looks --iterations up by name, so that one must be registered first, as the loop's order
    // ensures.
    if (older) iterations->excludes("--iterations");
  }
  app.add_option("--phase", phaseNames, "pc-write, pd-write, pd-read or all; repeatable")
      ->type_name("NAME")
      ->check(CLI::IsMember({"pc-write", "pd-write", "pd-read", "all"}));
  app.add_option("--warmup", options.warmup,
                 WithDefault("untimed accesses before each phase", std::to_string(options.warmup)))
      ->type_name("N")
      ->transform(WholeNumber())
      ->check(CLI::Range(0L, 1000000000L));
  app.add_option("--repeat", options.repeat,
                 WithDefault("run the phases K times and report the median",
                             std::to_string(options.repeat)))
      ->type_name("K")
      ->transform(WholeNumber())
      ->check(CLI::Range(1, 1000));
  // The pointer is kept so that --histogram can require this option. The need runs one way:
  // --latency may stand alone.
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
  // INFINITE itself is left out because the system's waits take it as no time-out at all.
  CLI::Option* timeout =
      app.add_option("--timeout-ms", timeoutMs,
                     "how long an access waits for the host, 1 to " + std::to_string(INFINITE - 1) +
                         " (default " + std::to_string(kAnswerTimeoutMs) + ", with --check " +
                         std::to_string(kCheckTimeoutMs) + ")")
          ->type_name("MS")
          ->transform(WholeNumber())
          ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{INFINITE - 1}));
  CLI::Option* check = app.add_flag(
      "--check", options.check,
      "check that the host keeps the link's protocol, rule by rule, instead of the run");
  double maxLatencyUs = 0;
  std::string model;
  app.add_option("--max-latency-us", maxLatencyUs,
                 "with --check: fail a p99 above US, any positive number (default none)")
      ->type_name("US")
      ->check(FiniteNumber())
      ->check(CLI::PositiveNumber)
      ->needs(check);
  app.add_option("--model", model, "with --check: also check the register model 'registers'")
      ->type_name("NAME")
      ->check(CLI::IsMember({"registers"}))
      ->needs(check);
  std::string replayPath;
  CLI::Option* replay =
      app.add_option("--replay", replayPath,
                     "make the accesses of the trace FILE (pcapng or text) instead of the run")
          ->type_name("FILE")
          ->check(FileName());
  CLI::Option* speed =
      app.add_option("--speed", options.speed,
                     "with --replay: X times the recorded speed, 0.000001 to 1000000 (default 1)")
          ->type_name("X")
          ->check(kSpeedRange)
          ->needs(replay);
  app.add_flag("--top-speed", options.topSpeed, "with --replay: each access as soon as it can")
      ->needs(replay)
      ->excludes(speed);
  app.add_option("--loop", options.loops,
                 WithDefault("with --replay: the trace N times over, read from the file again "
                             "each time, 1 to 1000000",
                             std::to_string(options.loops)))
      ->type_name("N")
      ->transform(WholeNumber())
      ->check(CLI::Range(1, 1000000))
      ->needs(replay);
  // Topspeed replays ignore the recorded timing, so there is no lead-in to wait out; the two are
  // refused together.
  app.add_flag("--keep-lead-in", options.keepLeadIn,
               "with --replay: wait out the recording's time before its first access too")
      ->needs(replay)
      ->excludes("--top-speed");
  bool noCompare = false;
  app.add_flag("--no-compare", noCompare,
               "with --replay: do not compare the answers (a trace of another device)")
      ->needs(replay);
  std::string recordPath;
  CLI::Option* record =
      app.add_option("--record", recordPath, "record the run's accesses and answers to FILE")
          ->type_name("FILE")
          ->check(FileName());
  double stopAboveUs = 0;
  app.add_option("--stop-above-us", stopAboveUs,
                 "with --record: end the run at the first access slower than US, 0.001 to "
                 "3600000000, keeping the last " +
                     std::to_string(AccessRecording::kKeptAccesses) + " accesses before it")
      ->type_name("US")
      ->check(kStopBound)
      ->needs(record);
  std::string cpuList;
  app.add_option("--cpu", cpuList, "run on the CPUs of LIST only (as taskset -c: 0-3,6)")
      ->type_name("LIST")
      ->check(CpuListOption());
  // An exclusion in CLI11 works in both directions, whichever option comes first. Since
  // --stop-above-us needs --record, it is barred from checks and replays too.
  for (CLI::Option* other : {check, replay}) record->excludes(other);
  // A replay is the trace's accesses, neither a check nor the phases.
  for (const char* runOption :
       {"--check", "--iterations", "--accesses", "--phase", "--warmup", "--repeat"}) {
    // get_option throws for a name that is not registered, so this loop and the next must follow
    // the registrations, and a renamed option must be renamed here as well.
    replay->excludes(app.get_option(runOption));
  }
  // A check runs its own fixed series: the run's options have no place beside it.
  for (const char* runOption : {"--iterations", "--accesses", "--phase", "--warmup", "--repeat",
                                "--latency", "--histogram", "--no-wait", "--no-progress"}) {
    check->excludes(app.get_option(runOption));
  }

  // Until this call the locals hold their defaults and each count() is 0; what depends on the
  // command line has to come after it.
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return {{}, *status};
  // Keeps two roles off one file: "--record a --json a" would have both outputs write to it. A "-"
  // for --json is standard output and no file, so it is passed as empty, like an option not given.
  if (const std::optional<int> status =
          RefuseSameFile("port-bench", {{"--replay", replayPath},
                                        {"--record", recordPath},
                                        {"--json", jsonPath == "-" ? "" : jsonPath}})) {
    return {{}, *status};
  }
  if (options.check) {
    // Tested by count(), so that without the option the optional stays empty, meaning no bound,
    // instead of holding 0.
    if (app.count("--max-latency-us") != 0) options.maxLatencyUs = maxLatencyUs;
    options.modelRegisters = model == "registers";
    // An explicit --timeout-ms wins even when it equals the run's default, which comparing values
    // could not tell.
    if (timeout->count() == 0) timeoutMs = kCheckTimeoutMs;
  }
  if (!phaseNames.empty()) {
    // The list starts with the four default phases, which must go first. Order and repeats are
    // kept: "--phase pd-read --phase all" gives PdRead, then All.
    options.phases.clear();
    for (const std::string& name : phaseNames) options.phases.push_back(kPhaseNames.at(name));
  }
  if (app.count("--json") != 0) options.jsonPath = jsonPath;
  if (record->count() != 0) options.recordPath = recordPath;
  if (app.count("--stop-above-us") != 0) options.stopAboveUs = stopAboveUs;
  // The result is dereferenced untested, so CpuListOption has to refuse every text for which
  // ParseCpuList returns nothing.
  if (app.count("--cpu") != 0) options.cpus = *ParseCpuList(cpuList);
  if (replay->count() != 0) {
    options.replayPath = replayPath;
    options.compare = !noCompare;
  }
  options.progress = !noProgress;
  // Narrowing loses nothing from the command line: the range check allows at most INFINITE - 1,
  // 4294967294, which fits a DWORD's 32 bits.
  options.timeoutMs = static_cast<DWORD>(timeoutMs);
  return {options, 0};
}

}  // namespace portlink
