#include "CheckRun.h"

#include <fstream>

#include "Console.h"
#include "Exception.h"
#include "HostCheck.h"
#include "JsonReport.h"
#include "LinkFaults.h"

namespace portlink {

int RunHostCheck(const BenchOptions& options) {
  const bool jsonToStandardOutput = options.jsonPath == "-";
  std::ofstream jsonFile;
  if (options.jsonPath && !jsonToStandardOutput) {
    // Before the checks, so that a file that cannot be written ends the program at once.
    jsonFile.open(*options.jsonPath, std::ios::binary);
    if (!jsonFile) throw Exception("Cannot write the results to " + *options.jsonPath);
  }
  StartConsoleOutput(jsonToStandardOutput, /*eachLineAtOnce=*/false, /*unwritableIsError=*/true);
  const std::vector<CheckResult> results = ExplainingLinkFaults(options.prefix, [&] {
    return CheckHost(
        {options.prefix, options.timeoutMs, options.maxLatencyUs, options.modelRegisters});
  });
  int counts[4] = {0, 0, 0, 0};
  for (const CheckResult& result : results) {
    ++counts[static_cast<int>(result.severity)];
    WriteLine(std::string(SeverityWord(result.severity)) + " " + result.name + ": " +
              result.detail);
  }
  const int failed = counts[static_cast<int>(CheckSeverity::Fail)];
  WriteLine(std::to_string(results.size()) +
            " checks: " + std::to_string(counts[static_cast<int>(CheckSeverity::Pass)]) +
            " passed, " + std::to_string(counts[static_cast<int>(CheckSeverity::Warn)]) +
            " warned, " + std::to_string(failed) + " failed, " +
            std::to_string(counts[static_cast<int>(CheckSeverity::NotRun)]) + " not run");
  if (options.jsonPath) {
    const std::string json = CheckJsonReport(options, results).dump(2) + "\n";
    if (jsonToStandardOutput) {
      std::fwrite(json.data(), 1, json.size(), stdout);
    } else if (!(jsonFile << json).flush()) {
      throw Exception("Cannot write the results to " + *options.jsonPath);
    }
  }
  if (!FlushOutput()) {
    std::fputs("port-bench: cannot write to standard output\n", stderr);
    return 1;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace portlink
