#include "Console.h"

#include <unistd.h>

#include <cerrno>

#include "StandardStreams.h"

namespace portlink {

namespace {

// Output to a file or pipe goes out in blocks of this many bytes, the no-argument run's
// own: scripts that read it as it comes see the same pieces.
constexpr std::size_t kOutputBlockBytes = 128;

// With the results as JSON on standard output, nothing else goes there.
bool silent = false;
bool eachLine = false;
bool unwritableRaises = false;

void CheckWritten() {
  if (unwritableRaises && std::ferror(stdout) != 0) throw OutputUnwritable{errno};
}

bool OutputIsTerminal() {
  static const bool terminal = isatty(fileno(stdout)) != 0;
  return terminal;
}

}  // namespace

void StartConsoleOutput(const ConsoleOutput& output) {
  silent = output.silent;
  eachLine = output.eachLineAtOnce;
  unwritableRaises = output.unwritableIsError;
  UseBinaryStandardStreams();
  if (output.unwritableIsError) ReportUnwritableOutputAsErrors();
  if (!OutputIsTerminal()) std::setvbuf(stdout, nullptr, _IOFBF, kOutputBlockBytes);
}

void WriteLine(std::string_view text) {
  if (silent) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs("\r\n", stdout);
  if (eachLine || OutputIsTerminal()) std::fflush(stdout);
  CheckWritten();
}

void WriteProgress(std::string_view text) {
  if (silent) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\r', stdout);
  std::fflush(stdout);
  CheckWritten();
}

bool FlushOutput() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

void ReadLine(std::FILE* input) {
  // What has been written is out before the wait, which a signal may end.
  std::fflush(stdout);
  for (int c = std::fgetc(input); c != EOF; c = std::fgetc(input)) {
    if (c == '\n') return;
    if (c == '\r') {
      const int next = std::fgetc(input);
      if (next != '\n' && next != EOF) std::ungetc(next, input);
      return;
    }
  }
}

}  // namespace portlink
