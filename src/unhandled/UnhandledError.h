// The report of an error that nothing else handled.
#pragma once

#include <functional>

namespace portlink {

// Runs `body` and hands back its exit status. An error that escapes it is written to
// standard output as "Exception <class> in module <file> at <address>.", a LF, the
// message with a closing period, CR LF; the status is then 1.
int RunReportingErrors(const std::function<int()>& body);

}  // namespace portlink
