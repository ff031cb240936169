// Who holds a named object, beyond the calls the system has: a process holds an object for
// as long as it holds a lock on the object's file (docs/linux-objects.md, "Holding,
// creating and removing"). For the messages and descriptions that name a holder: the
// layer's own reports of an open that failed, the roles' claimants, the host a run was
// measured against, port-link's survey of the links.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "WindowsApi.h"

namespace portlink {

// A process that holds an object, as the system tells of it to this process's user
// (another user's processes only to root).
struct ObjectHolder {
  long pid = 0;
  unsigned uid = 0;                  // the user it runs as
  std::string program;               // its command name, as the system keeps it
  std::string executable;            // its executable's real path; empty where not told
  std::vector<std::string> command;  // its command line, program name first
};

enum class HoldKind {
  // Holds the object, shared or exclusively: processes other than this one, whose own
  // holds and looks say nothing of who else is there.
  Any,
  // Holds it locked as only its creator should, for a moment: any process, this one too.
  Exclusive,
};

// The holders of each of the objects `names`, from one look at the system's processes:
// every name is a key, with no holders where none is found (no such object, only another
// user's processes, or Windows, which does not tell). A process is listed once per object,
// in the order the system lists the processes.
std::map<std::string, std::vector<ObjectHolder>> HoldersOfEach(
    const std::vector<std::string>& names, HoldKind kind = HoldKind::Any);

// The holders of the object `name`, as HoldersOfEach finds them.
inline std::vector<ObjectHolder> HoldersOf(const std::string& name, HoldKind kind = HoldKind::Any) {
  return HoldersOfEach({name}, kind)[name];
}

// For a report of an open of `name` that failed with `error`: ", held by process N"
// when the object was held too long and the holder is found, else nothing.
inline std::string HolderNote(const std::string& name, DWORD error) {
  if (error != ERROR_SHARING_VIOLATION) return {};
  const std::vector<ObjectHolder> holders = HoldersOf(name, HoldKind::Exclusive);
  return holders.empty() ? std::string()
                         : ", held by process " + std::to_string(holders.front().pid);
}

}  // namespace portlink
