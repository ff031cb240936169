#include "RoleClaim.h"

#include "Exception.h"
#include "Port_SMDef.h"

namespace {

std::string ClaimName(const std::string& prefix, LinkRole role) {
  return PortObjectName(prefix, role == LinkRole::Host ? kHostClaimSuffix : kProgramClaimSuffix);
}

const char* RoleName(LinkRole role) { return role == LinkRole::Host ? "port host" : "program"; }

}  // namespace

THandledObject ClaimRole(const std::string& prefix, LinkRole role) {
  // Manual reset, never set: only its existence says anything.
  THandledObject claim(CreateEventA(nullptr, TRUE, FALSE, ClaimName(prefix, role).c_str()));
  if (!claim.IsValid()) {
    const DWORD error = GetLastError();
    throw Exception(WithErrorCode("Could not claim the " + std::string(RoleName(role)) +
                                      "'s role on the port link " + prefix,
                                  error),
                    error);
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    throw Exception("The port link " + prefix + " already has a " + RoleName(role) +
                        ": another process has claimed the role",
                    ERROR_BUSY);
  }
  return claim;
}

bool IsRoleClaimed(const std::string& prefix, LinkRole role) {
  if (HANDLE claim = OpenEventA(SYNCHRONIZE, FALSE, ClaimName(prefix, role).c_str())) {
    CloseHandle(claim);
    return true;
  }
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}
