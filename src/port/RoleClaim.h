// One port host and one program per link: each claims its role for as long as it runs.
//
// A claim is a named event, prefix + "SMPort_v1_1_" + "Host_claim" or "Program_claim",
// that its claimant creates and holds. A named object exists exactly while some process
// holds it, and the system lets go of a process's objects however it ends, so a claim
// outlives no claimant, killed ones included. Hosts that do not claim are not refused;
// they are only not watched for.
#pragma once

#include <string>

#include "IPCThrd.h"

namespace portlink {

enum class LinkRole { Host, Program };

inline constexpr const char* kHostClaimSuffix = "Host_claim";
inline constexpr const char* kProgramClaimSuffix = "Program_claim";

// Claims `role` on the link under `prefix` and hands back the claim; raises Exception
// "The port link <prefix> already has a <role>: another process has claimed the role"
// (code ERROR_BUSY) when another process holds it, followed, where the system tells, by
// " (pid N; see port-link show <prefix>)".
THandledObject ClaimRole(const std::string& prefix, LinkRole role);

// Claims `role` at one try, for a moment's work that no claimant of the role may see
// half done: the claim, or an invalid one when another process holds it (or it cannot be
// had). A claimant meanwhile tries again, as ClaimRole does.
THandledObject TryClaimRole(const std::string& prefix, LinkRole role);

// Whether some process holds `role` on the link now. Opening creates nothing, and lets go
// of a claim that a killed claimant left to nobody; whatever keeps the claim from being
// opened but its absence counts as held. A claimant in that moment is not refused
// (ClaimRole tries again).
bool IsRoleClaimed(const std::string& prefix, LinkRole role);

}  // namespace portlink
