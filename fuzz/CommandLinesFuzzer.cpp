// Both programs' command lines from arbitrary arguments: every outcome is a run whose
// options are within their documented bounds, help or the version (status 0), or a usage
// error, which is one line on standard error and status 2.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "HostOptions.h"

namespace portlink {
namespace {

// `said` is the text the parser wrote; it is printed under the broken rule so that a finding shows
// both. The abort is what makes libFuzzer record the input.
void Check(bool holds, const char* what, const std::string& said = {}) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n%s\n", what, said.c_str());
    std::abort();
  }
}

// Length is counted in bytes: 223 pass, 224 do not.
bool IsPrefix(const std::string& prefix) {
  return !prefix.empty() && prefix.size() <= 223 && prefix.find('/') == std::string::npos;
}

// Standard output and error, each into a string of its own, for one parse.
class CapturedStreams {
 public:
  // `output` and `error` must stay declared before `out_` and `err_`: members are built in that
  // order, and these initializers already use the two new buffers.
  CapturedStreams() : out_(std::cout.rdbuf(output.rdbuf())), err_(std::cerr.rdbuf(error.rdbuf())) {}
  // Runs before the string streams are destroyed, so std::cout and std::cerr never keep a buffer
  // that is gone.
  ~CapturedStreams() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;
  std::ostringstream output;
  std::ostringstream error;

 private:
  std::streambuf* out_;
  std::streambuf* err_;
};

// Called while the capture is in place. A failed Check still reaches the terminal, since it writes
// through stdio and not through std::cerr.
void CheckOutcome(bool parsed, int status, const CapturedStreams& streams) {
  const std::string said = streams.error.str();
  if (parsed) {
    Check(status == 0 && said.empty(), "a run with a status or words", said);
  } else if (status == 2) {
    // The first newline must also be the last character: "bad\n" has it at 3 of 4 and passes,
    // "a\nb\n" has it at 1 and fails.
    Check(!said.empty() && said.find('\n') == said.size() - 1, "a usage error not one line", said);
  } else {
    Check(status == 0 && !streams.output.str().empty(), "an end that is no help or version", said);
  }
}

}  // namespace
}  // namespace portlink

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portlink;
  FuzzedDataProvider input(data, size);
  const bool host = input.ConsumeBool();
  // The arguments: NUL-separated texts, up to 32 of them.
  std::vector<std::string> texts{host ? "port-host" : "port-bench"};
  // The program's name already counts as one text, so 33 in all leaves 32 arguments.
  while (input.remaining_bytes() > 0 && texts.size() < 33) {
    std::string text;
    while (input.remaining_bytes() > 0) {
      const char c = input.ConsumeIntegral<char>();
      // Two NULs in a row give an empty argument, which the parsers must handle too.
      if (c == '\0') break;
      text += c;
    }
    texts.push_back(std::move(text));
  }
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  // These pointers lead into `texts`, which must not grow or change until the parse is over.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());

  if (host) {
    ParsedHostCommandLine parsed;
    {
      // The inner block gives the streams back before the options are checked; `parsed` lives
      // outside it to be read afterwards.
      const CapturedStreams streams;
      parsed = ParseHostOptions(argc, argv.data());
      CheckOutcome(parsed.options.has_value(), parsed.exitStatus, streams);
    }
    if (const auto& options = parsed.options) {
      Check(IsPrefix(options->prefix), "a host's prefix out of its rule", options->prefix);
      Check(options->delayUs >= 0 && options->delayUs <= 10000000, "a delay out of range");
      Check(options->jitterUs >= 0 && options->jitterUs <= 10000000, "a jitter out of range");
    }
    return 0;
  }
  ParsedCommandLine parsed;
  {
    const CapturedStreams streams;
    parsed = ParseBenchOptions(argc, argv.data());
    CheckOutcome(parsed.options.has_value(), parsed.exitStatus, streams);
  }
  if (const auto& options = parsed.options) {
    Check(IsPrefix(options->prefix), "a prefix out of its rule", options->prefix);
    Check(options->iterations >= 1 && options->iterations <= 1000000000, "accesses out of range");
    Check(options->warmup >= 0 && options->warmup <= 1000000000, "a warm-up out of range");
    Check(options->repeat >= 1 && options->repeat <= 1000, "repeats out of range");
    // The upper bound is exclusive: 4294967294 is the longest time-out accepted.
    Check(options->timeoutMs >= 1 && options->timeoutMs < 0xFFFFFFFFu, "a time-out out of range");
    Check(!options->phases.empty(), "no phase to run");
    Check(!options->jsonPath || !options->jsonPath->empty(), "an empty file name taken");
    // No bound at all is fine. Infinity would pass the comparison with 0, hence the separate test
    // for a finite value.
    Check(!options->maxLatencyUs ||
              (std::isfinite(*options->maxLatencyUs) && *options->maxLatencyUs > 0),
          "a latency bound that is not a positive number");
    Check(!options->histogram || options->latency, "a histogram without --latency");
  }
  return 0;
}
