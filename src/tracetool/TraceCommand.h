// port-trace: a trace between its two forms, pcapng and text.
#pragma once

namespace portlink {

// The status to end with: 0 done, 2 after a usage error or a trace that cannot be read
// (one line naming the file and what is wrong), 1 when the output cannot be written.
int RunTraceCommand(int argc, char** argv);

}  // namespace portlink
