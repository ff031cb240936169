// port-tap: stands between a program and its host. It serves the program on one link as
// its host and makes each access, unchanged and in order, on a second link, whose host's
// answer it hands back; with --record it records each one as it passes.
#pragma once

namespace portlink {

// The status to end with: 0 after a stop request, 2 after a usage error, 1 when the
// trace could not be written whole.
int RunPortTap(int argc, char** argv);

}  // namespace portlink
