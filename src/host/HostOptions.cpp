/*
 * Turns the host's arguments into HostOptions, or into an exit status with no options. The parser
 * writes into local variables bound to it, so their values count only once ParseCommandLine has
 * returned nullopt. The check of the record file and the reading of the CPU list come after that.
 */
#include "HostOptions.h"

#include "CommandLine.h"
#include "CpuList.h"
#include "FileRoles.h"

namespace portlink {

namespace {
// Ten seconds an access: slower than any device worth simulating, far from overflowing.
constexpr long kMaxDelayUs = 10000000;
}  // namespace

ParsedHostCommandLine ParseHostOptions(int argc, char** argv) {
  HostOptions options;
  CLI::App app{"The reference port host: serves the link's three registers until stopped.",
               "port-host"};
  app.add_option("--prefix", options.prefix, WithDefault("the link's prefix", options.prefix))
      ->type_name("NAME")
      ->check(LinkPrefix());
  app.add_option("--delay-us", options.delayUs, "spend D microseconds on each access, busy")
      ->type_name("D")
      ->transform(WholeNumber())
      ->check(CLI::Range(0L, kMaxDelayUs));
  // Each limit holds for its own option, so the two together can reach 20000000 microseconds,
  // twenty seconds an access.
  app.add_option("--jitter-us", options.jitterUs, "and a uniform 0 to J microseconds more")
      ->type_name("J")
      ->transform(WholeNumber())
      ->check(CLI::Range(0L, kMaxDelayUs));
  app.add_flag("--stats", options.stats,
               "on stop, print the accesses served per register and the service time");
  app.add_flag("--quiet", options.quiet, "do not say when serving starts");
  std::string recordPath;
  app.add_option("--record", recordPath, "record every access served to FILE (pcapng)")
      ->type_name("FILE")
      ->check(FileName());
  std::string cpuList;
  app.add_option("--cpu", cpuList, "serve from the CPUs of LIST only (as taskset -c: 0-3,6)")
      ->type_name("LIST")
      ->check(CpuListOption());
  app.set_version_flag("--version", std::string("port-host ") + PORT_BENCH_VERSION);
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return {{}, *status};
  // With a single role, the comparison is only with the standard output and error. An option not
  // given leaves the path empty, which is skipped.
  if (const std::optional<int> status = RefuseSameFile("port-host", {{"--record", recordPath}})) {
    return {{}, *status};
  }
  if (app.count("--record") != 0) options.recordPath = recordPath;
  // The dereference relies on the option's check having already refused a list that ParseCpuList
  // cannot read.
  if (app.count("--cpu") != 0) options.cpus = *ParseCpuList(cpuList);
  return {options, 0};
}

}  // namespace portlink
