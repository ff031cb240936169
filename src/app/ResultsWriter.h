// Where a run's results go: their JSON into the file `--json` names or onto standard
// output ("-"), and the word on standard error when standard output cannot be written.
// Every kind of run (the phases, --check, --replay) writes through it.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace portlink {

class ResultsWriter {
 public:
  // Opens the results' file at once: one that cannot be written ends the program before
  // the run rather than after it (Exception).
  explicit ResultsWriter(std::optional<std::string> path);

  bool Asked() const { return path_.has_value(); }
  bool ToStandardOutput() const { return path_ == "-"; }
  // Where the run's messages go: standard error while the results take standard output.
  std::FILE* Messages() const { return ToStandardOutput() ? stderr : stdout; }

  // Writes the results where they were asked for (Exception when its file cannot be written).
  void Write(const nlohmann::json& results);

 private:
  std::optional<std::string> path_;
  std::ofstream file_;
};

// Writes out standard output; false, once said on standard error, when it or any earlier
// write did not get out whole.
bool FinishStandardOutput();

// Says on standard error that standard output cannot be written, with the system's
// reason for `error` (an errno).
void SayStandardOutputUnwritable(int error);

}  // namespace portlink
