// The benchmark run: timed phases of port accesses against the port host.
#pragma once

#include "BenchOptions.h"

namespace portlink {

// The whole program: parses the command line and runs; hands back the exit status.
int RunBenchmarkCommand(int argc, char** argv);

// Runs the benchmark as the options say (the defaults: the classic run) and hands back
// its exit status.
int RunBenchmark(const BenchOptions& options);

}  // namespace portlink
