// port-bench --check: the host's protocol checks, one line each, and a summary.
#pragma once

#include "BenchOptions.h"

namespace portlink {

// Runs the checks and hands back the exit status: 0 when none failed, 1 when one did.
int RunHostCheck(const BenchOptions& options);

}  // namespace portlink
