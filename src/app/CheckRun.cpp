/*
 * Opens the link through ModeRun, runs the host checks over it, prints a line for each result and
 * then the summary, and hands the same results on for the JSON report. When the link does not
 * open, no check runs and ModeRun gives the exit status.
 */
#include "CheckRun.h"

#include <array>
#include <cstdio>

#include "Console.h"
#include "HostCheck.h"
#include "LinkFaults.h"
#include "ModeRun.h"
#include "Port_SMDef.h"
#include "ResultsJson.h"
#include "RunSetting.h"

namespace portlink {

namespace {

// "10 checks: 8 passed, 1 warned, 1 failed, 0 not run".
std::string SummaryLine(const std::vector<CheckResult>& results) {
  // Indexed by the severity's number, so the enum's values have to stay within 0 to kSeverityCount
  // - 1. A severity that no result has is still printed, with 0.
  std::array<std::size_t, kSeverityCount> counts{};
  for (const CheckResult& result : results) ++counts[static_cast<std::size_t>(result.severity)];
  std::string line = std::to_string(results.size()) + " checks:";
  for (std::size_t severity = 0; severity < kSeverityCount; ++severity) {
    line += std::string(severity == 0 ? " " : ", ") + std::to_string(counts[severity]) + " " +
            SeverityCounted(static_cast<CheckSeverity>(severity));
  }
  return line;
}

}  // namespace

int RunHostCheck(const BenchOptions& options) {
  ModeRun run(options, ModeRun::FinalRead::Never);
  HostCheck check({options.prefix, options.timeoutMs, options.maxLatencyUs, options.modelRegisters,
                   run.WaitNotice()});
  const bool opened = run.OpenLink(
      [&] {
        if (check.Open()) return true;
        std::fputs(kEventsNotHadMessage, run.Results().Messages());
        std::fflush(run.Results().Messages());
        return false;
      },
      [&] { return check.EventError(); });
  if (!opened) return run.EndUnopened();
  // The check opens the link again on its way: what is in the way then is said too.
  const std::vector<CheckResult> results =
      ExplainingLinkFaults(options.prefix, [&] { return check.Run(); });
  // Only Fail turns the exit status to 1; a run with nothing worse than warnings ends with 0.
  bool failed = false;
  for (const CheckResult& result : results) {
    failed = failed || result.severity == CheckSeverity::Fail;
    WriteLine(std::string(SeverityWord(result.severity)) + " " + result.name + ": " +
              result.detail);
  }
  WriteLine(SummaryLine(results));
  // The JSON is handed over as a function, so it is built only when Finish calls for it.
  return run.Finish(
      [&] { return CheckResultsJson(options, results, DescribeRunSetting(options.prefix)); },
      failed ? 1 : 0);
}

}  // namespace portlink
