#include "ErrorReport.h"
#include "Test.h"

int main(int argc, char** argv) {
  return portlink::RunReportingErrors([&] { return portlink::RunBenchmarkCommand(argc, argv); });
}
