#include "CheckRun.h"

#include "Console.h"
#include "HostCheck.h"
#include "LinkFaults.h"
#include "ResultsJson.h"
#include "ResultsWriter.h"
#include "WaitNotice.h"

namespace portlink {

int RunHostCheck(const BenchOptions& options) {
  ResultsWriter report(options.jsonPath);
  StartConsoleOutput(report.ToStandardOutput(), /*eachLineAtOnce=*/false,
                     /*unwritableIsError=*/true);
  WaitNotice waitNotice(options.prefix, options.scripted);
  const std::vector<CheckResult> results = ExplainingLinkFaults(options.prefix, [&] {
    return CheckHost({options.prefix, options.timeoutMs, options.maxLatencyUs,
                      options.modelRegisters, &waitNotice});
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
  if (report.Asked())
    report.Write(CheckResultsJson(options, results, DescribeRunSetting(options.prefix)));
  if (!FinishStandardOutput()) return 1;
  return failed == 0 ? 0 : 1;
}

}  // namespace portlink
