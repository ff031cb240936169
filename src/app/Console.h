// Standard output and input, as the benchmark writes and reads them.
#pragma once

#include <cstdio>
#include <string_view>

namespace portlink {

// How standard output takes the lines. On a terminal every line shows at once; into a
// file or pipe, output goes in blocks unless `eachLineAtOnce`.
struct ConsoleOutput {
  // The lines and progress texts are written nowhere (the results take standard output).
  bool silent = false;
  // Into a file or pipe too, each line goes out as it is written: for logs.
  bool eachLineAtOnce = false;
  // A line that cannot be written raises OutputUnwritable, where it would otherwise end the
  // program by a signal or be lost.
  bool unwritableIsError = false;
};
void StartConsoleOutput(const ConsoleOutput& output = {});

// Standard output cannot be written; `error` is the errno of the failed write.
struct OutputUnwritable {
  int error;
};

// The text, then CR LF.
void WriteLine(std::string_view text);

// The text, then a bare CR so that the next text overwrites it; shown at once.
void WriteProgress(std::string_view text);

// Writes out what standard output holds; false when that or any earlier write failed.
bool FlushOutput();

// Writes out what standard output holds, then consumes one line: up to a CR and one LF right after
// it, up to a bare LF (the Enter key of a Linux terminal), or to the end of input. Holds nothing of
// the line.
void ReadLine(std::FILE* input);

}  // namespace portlink
