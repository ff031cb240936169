/*
 * Runs the benchmark command inside the error reporter, whose result becomes the exit status.
 */
#include "Test.h"
#include "UnhandledError.h"

int main(int argc, char** argv) {
  return portlink::RunReportingErrors([&] { return portlink::RunBenchmarkCommand(argc, argv); });
}
