#include <gtest/gtest.h>

#include <ostream>

#include "RateLine.h"

namespace portlink {

namespace {

struct RateCase {
  double rate;
  const char* line;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.line; }

class RateLineTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateLineTest, IsTheRateWithFourDecimalsInAFieldOfTen) {
  EXPECT_EQ(FormatRateLine(GetParam().rate), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RateLineTest,
    ::testing::Values(RateCase{250.0, "  250.0000 CPS   "},
                      RateCase{100000.0 / 401.0, "  249.3766 CPS   "},
                      RateCase{250.0 / 3.0, "   83.3333 CPS   "},
                      RateCase{97.65625, "   97.6563 CPS   "},  // an exact half rounds up
                      RateCase{0.03125, "    0.0313 CPS   "},   // ... also where to-even goes down
                      RateCase{0.21875, "    0.2188 CPS   "},   // ... and where it goes up
                      RateCase{12345.15625, "12345.1563 CPS   "},  // exactly ten characters
                      RateCase{100000.0, "100000.0000 CPS   "},    // wider than the field: whole
                      RateCase{2345678.91, "2345678.9100 CPS   "},
                      RateCase{0.00004, "    0.0000 CPS   "},
                      RateCase{0.00006, "    0.0001 CPS   "}));

}  // namespace

}  // namespace portlink
