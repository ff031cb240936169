#include "RoleClaim.h"

#include <chrono>
#include <thread>
#include <vector>

#include "EscapedName.h"
#include "Exception.h"
#include "ObjectHolder.h"
#include "PortObjects.h"

namespace portlink {

namespace {

// A look holds the claim for microseconds; 10 tries 2 ms apart outlast it many times over
// and still refuse a second claimant at once to a person.
constexpr int kClaimAttempts = 10;
constexpr auto kClaimRetryPause = std::chrono::milliseconds(2);

std::string ClaimName(const std::string& prefix, LinkRole role) {
  return PortObjectName(prefix, role == LinkRole::Host ? kHostClaimSuffix : kProgramClaimSuffix);
}

const char* RoleName(LinkRole role) { return role == LinkRole::Host ? "port host" : "program"; }

// " (pid 4242; see port-link show Port1)" where the system tells who holds the claim.
std::string ClaimantNote(const std::string& prefix, LinkRole role) {
  const std::vector<ObjectHolder> claimants = HoldersOf(ClaimName(prefix, role));
  if (claimants.empty()) return {};
  return " (pid " + std::to_string(claimants.front().pid) + "; see port-link show " +
         EscapedName(prefix) + ")";
}

}  // namespace

THandledObject ClaimRole(const std::string& prefix, LinkRole role) {
  // Whoever looks whether the role is claimed holds the claim for that moment; a claim
  // found held is tried again for a while longer than such a look takes.
  for (int attempt = 1;; ++attempt) {
    // Manual reset, never set: only its existence says anything.
    THandledObject claim(CreateEventA(nullptr, TRUE, FALSE, ClaimName(prefix, role).c_str()));
    if (!claim.IsValid()) {
      const DWORD error = GetLastError();
      throw Exception(WithErrorCode("Could not claim the " + std::string(RoleName(role)) +
                                        "'s role on the port link " + prefix,
                                    error) +
                          HolderNote(ClaimName(prefix, role), error),
                      error);
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return claim;
    if (attempt == kClaimAttempts) break;
    claim = THandledObject();
    std::this_thread::sleep_for(kClaimRetryPause);
  }
  throw Exception("The port link " + prefix + " already has a " + RoleName(role) +
                      ": another process has claimed the role" + ClaimantNote(prefix, role),
                  ERROR_BUSY);
}

THandledObject TryClaimRole(const std::string& prefix, LinkRole role) {
  THandledObject claim(CreateEventA(nullptr, TRUE, FALSE, ClaimName(prefix, role).c_str()));
  if (claim.IsValid() && GetLastError() == ERROR_ALREADY_EXISTS) return THandledObject();
  return claim;
}

bool IsRoleClaimed(const std::string& prefix, LinkRole role) {
  if (HANDLE claim = OpenEventA(SYNCHRONIZE, FALSE, ClaimName(prefix, role).c_str())) {
    CloseHandle(claim);
    return true;
  }
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace portlink
