// Is the host right? A fixed series of short checks of the link's protocol against the
// host on a link, each saying which rule the host keeps or breaks, and where it first
// broke it. The checks look at the turn only, never at what a device does with its
// registers, but for the register model that can be asked for on top.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WaitObserver.h"
#include "WindowsApi.h"

namespace portlink {

// NotRun: the series ended before the check was decided.
enum class CheckSeverity { Pass, Warn, Fail, NotRun };
inline constexpr std::size_t kSeverityCount = 4;

struct CheckResult {
  std::string name;
  CheckSeverity severity;
  std::string detail;
};

// The check's result as the results' JSON has it (HostCheckJson.cpp).
void to_json(nlohmann::json& json, const CheckResult& result);

struct HostCheckOptions {
  std::string prefix;
  DWORD timeoutMs;                     // how long one access waits for its answer
  std::optional<double> maxLatencyUs;  // p99 above it fails the latency check
  bool modelRegisters = false;         // also check port-host's register model
  // Told of every access's wait, as a run's observer is (nullptr: no one): a check started
  // before its host says what it waits for.
  WaitObserver* waitObserver = nullptr;
};

// How long an access waits in check mode unless told: a host answers in microseconds,
// and a check must end in seconds.
inline constexpr DWORD kCheckTimeoutMs = 3000;
// p99 above this warns even when no bound was given: far above any host in memory.
inline constexpr double kSlowHostUs = 1000.0;

class Checker;

// The checks against the host on one link: the link opened, then every check run once.
class HostCheck {
 public:
  explicit HostCheck(const HostCheckOptions& options);
  HostCheck(const HostCheck&) = delete;
  HostCheck& operator=(const HostCheck&) = delete;
  ~HostCheck();

  // Opens the link: false when one of its events could not be had (EventError then gives
  // its code); raises Exception where the region cannot be had, as a run does.
  bool Open();
  DWORD EventError() const;

  // After an Open that succeeded: runs every check in order against the host on the
  // link; a host that comes while the first access waits is checked as one that was there
  // first. An access left unanswered fails the check that was running and ends the series;
  // the rest are not run. With no host on the link at all (the first access unanswered, no
  // host's claim, no access taken), the one result is a failed "host-present". Raises
  // Exception where the link cannot be had again when the check opens it once more.
  std::vector<CheckResult> Run();

 private:
  std::unique_ptr<Checker> checker_;
};

// "PASS", "WARN", "FAIL" or "SKIP", for the check's line.
const char* SeverityWord(CheckSeverity severity);
// "pass", "warn", "fail" or "not-run", for the JSON.
const char* SeverityName(CheckSeverity severity);
// "passed", "warned", "failed" or "not run", for the summary's counts.
const char* SeverityCounted(CheckSeverity severity);

}  // namespace portlink
