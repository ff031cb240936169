#include "ErrorReport.h"
#include "Test.h"

int main(int argc, char** argv) {
  return RunReportingErrors([&] { return RunBenchmarkCommand(argc, argv); });
}
