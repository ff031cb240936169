// Both programs read whole numbers as decimal: leading zeros are zeros, not octal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BenchOptions.h"
#include "HostOptions.h"

namespace portlink {
namespace {

// argv as the programs get it, the program's name first.
struct Argv {
  // The program's name goes in before any pointer is taken: an insertion moves the strings, and a
  // short string may keep its characters inside itself, so earlier pointers would dangle. For the
  // same reason texts must not change afterwards, and an Argv must not be copied, as the copy's
  // pointers would lead to the original's strings.
  explicit Argv(std::vector<std::string> arguments) : texts(std::move(arguments)) {
    texts.insert(texts.begin(), "program");
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
  // Counts texts, not pointers, so the closing null is left out: an option with its value gives 3.
  int argc() const { return static_cast<int>(texts.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

struct Reading {
  std::vector<std::string> arguments;
  long long expected;
};

// Read as octal, "010" would give 8 and "0100" 64, and the 8 in "08" is no octal digit.
TEST(WholeNumbersTest, PortBenchReadsLeadingZerosAsDecimal) {
  const Reading kReadings[] = {
      {{"--accesses", "010"}, 10},   {{"--accesses", "08"}, 8},       {{"--accesses", "+0009"}, 9},
      {{"--iterations", "010"}, 10}, {{"--warmup", "0"}, 0},          {{"--warmup", "000"}, 0},
      {{"--repeat", "011"}, 11},     {{"--timeout-ms", "0100"}, 100},
  };
  for (const Reading& reading : kReadings) {
    SCOPED_TRACE(reading.arguments[0] + " " + reading.arguments[1]);
    Argv argv(reading.arguments);
    const ParsedCommandLine parsed = ParseBenchOptions(argv.argc(), argv.argv());
    ASSERT_TRUE(parsed.options.has_value());
    const BenchOptions& options = *parsed.options;
    const std::string& option = reading.arguments[0];
    // --accesses and --iterations fill the same field. An option not named here falls through to
    // timeoutMs, so a row with a further option needs a branch of its own.
    const long long value = option == "--accesses" || option == "--iterations" ? options.iterations
                            : option == "--warmup"                             ? options.warmup
                            : option == "--repeat"                             ? options.repeat
                                                                               : options.timeoutMs;
    EXPECT_EQ(value, reading.expected);
  }
}

TEST(WholeNumbersTest, PortHostReadsLeadingZerosAsDecimal) {
  // As octal, "0077" would come out as 63.
  const Reading kReadings[] = {
      {{"--delay-us", "010"}, 10}, {{"--delay-us", "09"}, 9}, {{"--jitter-us", "0077"}, 77}};
  for (const Reading& reading : kReadings) {
    SCOPED_TRACE(reading.arguments[0] + " " + reading.arguments[1]);
    Argv argv(reading.arguments);
    const ParsedHostCommandLine parsed = ParseHostOptions(argv.argc(), argv.argv());
    ASSERT_TRUE(parsed.options.has_value());
    EXPECT_EQ(
        reading.arguments[0] == "--delay-us" ? parsed.options->delayUs : parsed.options->jitterUs,
        reading.expected);
  }
}

}  // namespace
}  // namespace portlink
