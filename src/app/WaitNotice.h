// One line on standard error when an access has waited about a second without an answer:
// which link it waits on, what is known of the host there, and how to stop. Said once per
// run; written between the slices of the wait, never in an answered access.
#pragma once

#include <cstdio>
#include <string>

#include "WaitObserver.h"

namespace portlink {

// Long beside any answer of a host that is there (microseconds), short beside a user's
// patience with a silent program.
inline constexpr DWORD kWaitNoticeAfterMs = 1000;

class WaitNotice final : public WaitObserver {
 public:
  // `withArguments`: the run was started with arguments, which may have named the link,
  // so the hint names it too (BenchOptions::withArguments).
  WaitNotice(std::string prefix, bool withArguments, std::FILE* out = stderr);

  void StillWaiting(const HostWait& wait) noexcept override;

 private:
  std::string prefix_;
  bool withArguments_;
  std::FILE* out_;
  bool told_ = false;
};

// The line, without its line end.
std::string WaitNoticeText(const std::string& prefix, bool withArguments, const HostWait& wait);

}  // namespace portlink
