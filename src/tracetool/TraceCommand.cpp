#include "TraceCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>

#include "CommandLine.h"
#include "StandardStreams.h"
#include "TraceFile.h"
#include "TraceReader.h"
#include "TraceText.h"

namespace portlink {

int RunTraceCommand(int argc, char** argv) {
  CLI::App app{"Turns a port link trace from pcapng into its text form and back.", "port-trace"};
  app.set_version_flag("--version", std::string("port-trace ") + PORT_BENCH_VERSION);
  app.require_subcommand(1);
  std::string input;
  std::string output = "-";
  CLI::App* text = app.add_subcommand("text", "write the trace IN (pcapng or text) as text");
  text->add_option("IN", input, "the trace")->required()->type_name("IN")->check(FileName());
  text->add_option("-o,--output", output, "where to (default -: standard output)")
      ->type_name("OUT")
      ->check(FileName());
  CLI::App* pcapng = app.add_subcommand("pcapng", "write the trace IN (text or pcapng) as pcapng");
  pcapng->add_option("IN", input, "the trace")->required()->type_name("IN")->check(FileName());
  pcapng->add_option("-o,--output", output, "the pcapng file to write")
      ->required()
      ->type_name("OUT")
      ->check(FileName());
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return *status;
  UseBinaryStandardStreams();  // the text form's line ends are LF on every platform

  std::vector<TraceAccess> accesses;
  try {
    accesses = ReadTrace(input);
  } catch (const TraceError& error) {
    std::fprintf(stderr, "port-trace: %s\n", error.what());
    return 2;
  }
  try {
    if (pcapng->parsed()) {
      WriteTraceFile(output, std::string("port-trace ") + PORT_BENCH_VERSION, accesses);
      return 0;
    }
    const std::string form = FormatTextTrace(accesses);
    if (output == "-") {
      if (std::fwrite(form.data(), 1, form.size(), stdout) != form.size() ||
          std::fflush(stdout) != 0) {
        throw TraceError("standard output cannot be written");
      }
      return 0;
    }
    std::ofstream file(output, std::ios::binary);
    if (!(file << form) || !file.flush()) throw TraceError(output + ": cannot be written");
    return 0;
  } catch (const TraceError& error) {
    std::fprintf(stderr, "port-trace: %s\n", error.what());
    return 1;
  }
}

}  // namespace portlink
