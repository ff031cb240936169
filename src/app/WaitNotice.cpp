/*
 * Prints a single line once a wait for the host has lasted long enough, worded by what the wait
 * has found out about that host.
 */
#include "WaitNotice.h"

#include <utility>

namespace portlink {

WaitNotice::WaitNotice(std::string prefix, bool withArguments, std::FILE* out)
    : prefix_(std::move(prefix)), withArguments_(withArguments), out_(out) {}

void WaitNotice::StillWaiting(const HostWait& wait) noexcept {
  if (told_ || wait.waitedMs < kWaitNoticeAfterMs) return;
  // Set before the attempt, so a notice that fails is not tried again.
  told_ = true;
  try {
    const std::string line = "port-bench: " + WaitNoticeText(prefix_, withArguments_, wait) + "\n";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
  } catch (...) {
    // A notice that cannot be formatted is not worth ending the run for.
  }
}

std::string WaitNoticeText(const std::string& prefix, bool withArguments, const HostWait& wait) {
  const std::string link = "waiting for the port host on the link " + prefix + ": ";
  const char* stop = "; press Ctrl+C to stop";
  // The furthest stage is tested first: an access taken says more than a claim held.
  if (wait.accessTaken) return link + "a host took the access but has not answered it" + stop;
  if (wait.hostClaimed) return link + "a host has opened it but does not answer" + stop;
  // The prefix is named just when the run had arguments.
  const std::string start = withArguments ? "port-host --prefix " + prefix : "port-host";
  return link + "no host has opened it (start one: " + start + ")" + stop;
}

}  // namespace portlink
