// port-host: the reference port host. Serves the link until asked to stop.
#include <cstdio>
#include <optional>
#include <string>

#include "CpuList.h"
#include "HostOptions.h"
#include "LinkFaults.h"
#include "PortHost.h"
#include "RegisterModel.h"
#include "ServingLoop.h"
#include "UnhandledError.h"

namespace portlink {

namespace {

int ServeUntilStopped(int argc, char** argv) {
  const ParsedHostCommandLine command = ParseHostOptions(argc, argv);
  if (!command.options) return command.exitStatus;
  const HostOptions& options = *command.options;
  // Before any thread starts: they take the CPUs of the one that starts them.
  if (std::string error; !options.cpus.empty() && !RunOnCpus(options.cpus, error)) {
    std::fprintf(stderr, "port-host: --cpu: %s\n", error.c_str());
    return 1;
  }
  // Before the link is touched: a file that cannot be written ends the program at once.
  std::optional<ServingLoop> loop =
      ServingLoop::Start({.program = "port-host",
                          .recordPath = options.recordPath,
                          .unrecordedNote = "serving goes on, unrecorded",
                          .stats = options.stats,
                          .quiet = options.quiet,
                          .delayUs = options.delayUs,
                          .jitterUs = options.jitterUs});
  if (!loop) return 1;
  // What keeps the link from being opened is said in words, with what to do.
  std::optional<PortHost> opened;
  ExplainingLinkFaults(options.prefix, [&] { opened.emplace(options.prefix); });
  RegisterModel registers;
  return loop->Serve(
      *opened, [&](const PortAccess& access) { return registers.Serve(access); },
      "serving " + options.prefix);
}

}  // namespace

}  // namespace portlink

int main(int argc, char** argv) {
  return portlink::RunReportingErrors([&] { return portlink::ServeUntilStopped(argc, argv); });
}
