/*
 * Sends a run's JSON to a file or to standard output, and reports output that fails. The file is
 * opened on construction and filled by Write; without a path both do nothing.
 */
#include "ResultsWriter.h"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Console.h"
#include "Exception.h"

namespace portlink {

ResultsWriter::ResultsWriter(std::optional<std::string> path) : path_(std::move(path)) {
  if (!path_ || ToStandardOutput()) return;
  file_.open(*path_, std::ios::binary);
  if (!file_) throw Exception("Cannot write the results to " + *path_);
}

void ResultsWriter::Write(const nlohmann::json& results) {
  if (!path_) return;
  const std::string json = results.dump(2) + "\n";
  if (ToStandardOutput()) {
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else if (!(file_ << json).flush()) {
    // The flush in the condition brings out a failure that buffering would otherwise hide until
    // the file closes.
    throw Exception("Cannot write the results to " + *path_);
  }
}

bool FinishStandardOutput() {
  if (FlushOutput()) return true;
  // `errno` is read straight after the failed flush, before another call can change it.
  SayStandardOutputUnwritable(errno);
  return false;
}

void SayStandardOutputUnwritable(int error) {
  std::fprintf(stderr, "port-bench: cannot write to standard output: %s\n", std::strerror(error));
}

}  // namespace portlink
