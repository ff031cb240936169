#include "StandardStreams.h"

#include <csignal>

namespace portlink {

// Linux streams carry bytes as they are.
void UseBinaryStandardStreams() {}

// The write to a closed pipe then fails with EPIPE.
void ReportUnwritableOutputAsErrors() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace portlink
