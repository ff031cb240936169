/*
 * Decides for each surveyed object file whether it goes or stays and why, then removes the ones
 * that go. The plan works from the survey alone and touches no file; in it `removed` still means
 * "to be removed". Clean starts from that same plan, tries each marked file and takes the mark
 * back where the removal does not happen. The survey may be stale by then, so the hold is tested
 * anew under the lock before the unlink.
 */
#include "LinkClean.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "EscapedName.h"
#include "UniqueFd.h"

namespace portlink {

namespace {

// Removes the file if nobody holds it, as the layer removes a leftover: under the
// exclusive lock, and only while the name still leads to the file locked.
std::string RemoveIfNobodyHolds(const std::string& path) {
  // O_RDWR because a write lock needs a descriptor open for writing; O_NOFOLLOW refuses a symbolic
  // link under the name.
  const UniqueFd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsValid()) return std::string("it cannot be opened: ") + std::strerror(errno);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  // F_OFD_SETLK returns at once instead of waiting for a holder. The lock lasts as long as the
  // open descriptor, so it still covers the unlink below.
  if (fcntl(fd.Get(), F_OFD_SETLK, &lock) != 0) return "a process has taken it meanwhile";
  struct stat opened {};
  struct stat named {};
  if (fstat(fd.Get(), &opened) != 0 || lstat(path.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return "it was replaced meanwhile";
  }
  if (unlink(path.c_str()) != 0)
    return std::string("it cannot be removed: ") + std::strerror(errno);
  return {};
}

// Free and owned by the effective user is the one case that sets `removed`; Held and Unknown stay
// whoever owns them.
CleanStep Plan(const ObjectFile& object) {
  CleanStep step{object.path, false, false, {}};
  const unsigned self = geteuid();
  const std::string ownerName = PrintedUserName(object.uid);
  const std::string owner = "owned by " + ownerName + ", not by you (" + PrintedUserName(self) +
                            "): run port-link clean as " + ownerName + ", or remove it as root";
  switch (object.hold) {
    case HoldState::Held: step.why = "held by " + DescribeHolders(object); break;
    case HoldState::Unknown:
      step.why = object.uid != self ? owner
                                    : "cannot be looked at (" + object.whyUnknown +
                                          "): look at it and remove it by hand if it is no use";
      break;
    case HoldState::Free:
      if (object.uid != self) {
        step.why = "nobody holds it, but it is " + owner;
      } else {
        step.removed = true;
        step.why = "nobody holds it: left by processes that are gone";
      }
      break;
  }
  return step;
}

}  // namespace

std::string DescribeHolders(const ObjectFile& object) {
  if (object.holders.empty()) return "a process this user cannot see (another user's)";
  std::string text;
  for (const ObjectHolder& holder : object.holders) {
    if (!text.empty()) text += ", ";
    text += "pid " + std::to_string(holder.pid) + " (" + EscapedName(holder.program) + ", user " +
            PrintedUserName(holder.uid) + ")";
  }
  return text;
}

std::vector<CleanStep> PlanClean(const std::vector<LinkState>& links) {
  std::vector<CleanStep> steps;
  for (const LinkState& link : links) {
    for (const ObjectFile& object : link.objects) steps.push_back(Plan(object));
  }
  return steps;
}

std::vector<CleanStep> Clean(const std::vector<LinkState>& links) {
  std::vector<CleanStep> steps = PlanClean(links);
  for (CleanStep& step : steps) {
    if (!step.removed) continue;
    if (const std::string failure = RemoveIfNobodyHolds(step.path); !failure.empty()) {
      step.removed = false;
      // Only a failed open or unlink says "cannot" and makes port-link exit with 1; a file taken
      // or replaced meanwhile just stays.
      step.failed = failure.find("cannot") != std::string::npos;
      step.why = failure;
    }
  }
  return steps;
}

}  // namespace portlink
