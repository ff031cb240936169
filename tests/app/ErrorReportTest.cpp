/*
 * Checks the text and the status that RunReportingErrors gives for a body that throws and for one
 * that returns. A table pairs each thrown value with a regular expression for the whole report,
 * and one loop captures standard output around each run and compares. Two further tests cover a
 * body that ends normally and the address printed for the program's own error, which the table's
 * pattern would also let be eight zeros.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "ErrorReport.h"
#include "Exception.h"
#include "Matchers.h"


namespace {

struct Escape {
  const char* what;
  int (*body)();
  const char* report;  // a regular expression
};

// A closing period is added only to a message that needs one: "index 7" gives "index 7.",
// "Stopped." stays as it is, and an empty message stays empty.
const Escape kEscapes[] = {
    {"the program's error", [] () -> int { throw Exception("Unknown port address :((("); },
     "Exception Exception in module app_tests(\\.exe)? at [0-9A-F]{8}\\.\n"
     "Unknown port address :\\(\\(\\(\\.\r\n"},
    {"a message that ends in a period", [] () -> int { throw Exception("Stopped."); },
     "Exception Exception in module app_tests(\\.exe)? at [0-9A-F]{8}\\.\nStopped\\.\r\n"},
    {"an empty message", [] () -> int { throw Exception(""); },
     "Exception Exception in module app_tests(\\.exe)? at [0-9A-F]{8}\\.\n\r\n"},
    {"the runtime's error", [] () -> int { throw std::bad_alloc(); },
     "Exception std::bad_alloc in module app_tests(\\.exe)? at 00000000\\.\nstd::bad_alloc\\.\r\n"},
    {"a derived runtime error", [] () -> int { throw std::out_of_range("index 7"); },
     "Exception std::out_of_range in module app_tests(\\.exe)? at 00000000\\.\nindex 7\\.\r\n"},
    {"something that is no exception", [] () -> int { throw 42; },
     "Exception int in module app_tests(\\.exe)? at 00000000\\.\n\r\n"},
};

TEST(ErrorReportTest, EveryEscapingErrorIsReportedWithItsClassAndEndsWithStatusOne) {
  for (const Escape& escape : kEscapes) {
    // Each capture has to be ended by fetching its text before the next turn starts another.
    testing::internal::CaptureStdout();
    const int status = RunReportingErrors(escape.body);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), FullyMatches(escape.report)) << escape.what;
    EXPECT_EQ(status, 1) << escape.what;
  }
}

TEST(ErrorReportTest, NormalEndKeepsItsStatusAndWritesNothing) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunReportingErrors([] { return 0; }), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ErrorReportTest, AddressOfTheProgramsErrorLiesInTheProgram) {
  testing::internal::CaptureStdout();
  RunReportingErrors([]() -> int { throw Exception("x"); });
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_THAT(report, Not(testing::HasSubstr(" at 00000000.")));
}

}  // namespace
