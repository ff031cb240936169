// The benchmark run: four timed phases of port accesses against the port host.
#pragma once

// Runs the whole program and hands back its exit status.
int RunBenchmark();
