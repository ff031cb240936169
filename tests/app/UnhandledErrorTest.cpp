/*
 * Runs bodies that throw or return through RunReportingErrors and checks what reaches standard
 * output and which status comes back. Each row of the table gives the class, message and address
 * expected, which go with the program's name to IsUnhandledErrorReport, so the rows need not
 * repeat the report's fixed wording. The last test narrows the table's address pattern, which
 * eight zeros would also match.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "Exception.h"
#include "Matchers.h"
#include "UnhandledError.h"

namespace portlink {

namespace {

constexpr const char* kProgram = "app_tests";
// Expected where the thrown value is not the program's own Exception: standard library errors and
// a plain int carry no address to report.
constexpr const char* kUnknownOrigin = "00000000";

struct Escape {
  const char* what;
  int (*body)();
  const char* errorClass;
  // The message as printed, closing period included: "index 7" is expected as "index 7.", while an
  // empty one gets no period.
  const char* message;
  const char* address;  // a regular expression
};

const Escape kEscapes[] = {
    {"the program's error", []() -> int { throw Exception("Unknown port address :((("); },
     "Exception", "Unknown port address :(((.", "[0-9A-F]{8}"},
    {"a message that ends in a period", []() -> int { throw Exception("Stopped."); }, "Exception",
     "Stopped.", "[0-9A-F]{8}"},
    {"an empty message", []() -> int { throw Exception(""); }, "Exception", "", "[0-9A-F]{8}"},
    {"the runtime's error", []() -> int { throw std::bad_alloc(); }, "std::bad_alloc",
     "std::bad_alloc.", kUnknownOrigin},
    {"a derived runtime error", []() -> int { throw std::out_of_range("index 7"); },
     "std::out_of_range", "index 7.", kUnknownOrigin},
    {"something that is no exception", []() -> int { throw 42; }, "int", "", kUnknownOrigin},
};

TEST(UnhandledErrorTest, EveryEscapingErrorIsReportedWithItsClassAndEndsWithStatusOne) {
  for (const Escape& escape : kEscapes) {
    testing::internal::CaptureStdout();
    const int status = RunReportingErrors(escape.body);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                IsUnhandledErrorReport(kProgram, escape.errorClass, escape.message, escape.address))
        << escape.what;
    EXPECT_EQ(status, 1) << escape.what;
  }
}

TEST(UnhandledErrorTest, NormalEndKeepsItsStatusAndWritesNothing) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunReportingErrors([] { return 0; }), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(UnhandledErrorTest, AddressOfTheProgramsErrorLiesInTheProgram) {
  testing::internal::CaptureStdout();
  RunReportingErrors([]() -> int { throw Exception("x"); });
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_THAT(report, Not(testing::HasSubstr(" at 00000000.")));
}

}  // namespace

}  // namespace portlink
