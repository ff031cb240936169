#include "StandardStreams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace portlink {

void UseBinaryStandardStreams() {
  // Text mode would turn every CR LF the program writes into CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
}

// Writes to a closed pipe fail there already; no signal ends the program.
void ReportUnwritableOutputAsErrors() {}

}  // namespace portlink
