#include "ErrorReport.h"
#include "Test.h"

int main() { return RunReportingErrors(RunBenchmark); }
