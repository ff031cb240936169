#include "TraceCommand.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CommandLine.h"
#include "FileRoles.h"
#include "StandardStreams.h"
#include "TraceFile.h"
#include "TraceReader.h"
#include "TraceText.h"

namespace portlink {

namespace {

// The input's fault, told apart from the output's: a trace that cannot be read is the
// caller's to mend (status 2), an output that cannot be written the system's (1).
class TraceUnreadable : public TraceError {
 public:
  using TraceError::TraceError;
};

// The next access of `trace`, its faults raised as TraceUnreadable.
std::optional<TraceAccess> NextOf(TraceReader& trace) {
  try {
    return trace.Next();
  } catch (const TraceError& error) {
    throw TraceUnreadable(error.what());
  }
}

// Accesses handed to the file at a time: large writes, a bounded buffer.
constexpr std::size_t kAccessesPerWrite = 4096;

void ConvertToPcapng(TraceReader& trace, const std::string& output) {
  TraceFile file(output, std::string("port-trace ") + PORT_BENCH_VERSION);
  std::vector<TraceAccess> accesses;
  accesses.reserve(kAccessesPerWrite);
  for (;;) {
    const std::optional<TraceAccess> access = NextOf(trace);
    if (access) accesses.push_back(*access);
    if (access && accesses.size() < kAccessesPerWrite) continue;
    if (!file.Write(accesses)) throw TraceError(file.Error());
    if (!access) break;
    accesses.clear();
  }
  if (!file.Close()) throw TraceError(file.Error());
}

void ConvertToText(TraceReader& trace, const std::string& output) {
  std::FILE* file = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
  const std::string where = output == "-" ? "standard output" : output;
  if (file == nullptr) throw TraceError(where + ": cannot be written: " + std::strerror(errno));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(file == stdout ? nullptr : file,
                                                        &std::fclose);
  // The heading once the first access is read: an input refused at once leaves nothing.
  std::optional<TraceAccess> access = NextOf(trace);
  bool written = std::fputs(kTextHeading, file) >= 0;
  for (; access; access = NextOf(trace)) {
    const std::string line = FormatTextLine(*access);
    written = written && std::fwrite(line.data(), 1, line.size(), file) == line.size();
  }
  written = std::fflush(file) == 0 && written;
  if (owned) written = std::fclose(owned.release()) == 0 && written;
  if (!written) throw TraceError(where + ": cannot be written");
}

}  // namespace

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
  if (const std::optional<int> status =
          RefuseSameFile("port-trace", {{"IN", input}, {"--output", output == "-" ? "" : output}}))
    return *status;
  UseBinaryStandardStreams();  // the text form's line ends are LF on every platform

  std::unique_ptr<TraceReader> trace;
  try {
    trace = OpenTrace(input);
  } catch (const TraceError& error) {
    std::fprintf(stderr, "port-trace: %s\n", error.what());
    return 2;
  }
  try {
    if (pcapng->parsed()) {
      ConvertToPcapng(*trace, output);
    } else {
      ConvertToText(*trace, output);
    }
  } catch (const TraceUnreadable& error) {
    std::fprintf(stderr, "port-trace: %s\n", error.what());
    if (output != "-") std::remove(output.c_str());  // half a trace would pass for one
    return 2;
  } catch (const TraceError& error) {
    std::fprintf(stderr, "port-trace: %s\n", error.what());
    return 1;
  }
  if (!trace->EndsEarly().empty()) {
    std::fprintf(stderr, "port-trace: %s: ends early, %s; the %llu accesses before it are %s\n",
                 input.c_str(), trace->EndsEarly().c_str(),
                 static_cast<unsigned long long>(trace->Count()),
                 output == "-" ? "written" : ("in " + output).c_str());
  }
  return 0;
}

}  // namespace portlink
