#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Console.h"

namespace portlink {

namespace {

// What is left of `input` after one line was read from it.
std::string LeftAfterReadLine(const std::string& input) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return "cannot open";
  std::fwrite(input.data(), 1, input.size(), stream);
  std::rewind(stream);
  ReadLine(stream);
  std::string rest;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) rest += static_cast<char>(c);
  std::fclose(stream);
  return rest;
}

TEST(ReadLineTest, ConsumesOneLineWhateverEndsIt) {
  const struct {
    const char* input;
    const char* left;
  } cases[] = {
      {"abc\r\nnext", "next"},        // CR LF
      {"abc\rnext", "next"},          // a bare CR
      {"abc\r\r\nnext", "\r\nnext"},  // one CR, and only an LF right after it
      {"abc\nnext", "next"},          // the Enter key of a Linux terminal
      {"\r\n\r\n", "\r\n"},
      {"no line end", ""},  // the end of input ends the read
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeftAfterReadLine(std::string(c.input)), c.left) << c.input;
  }
  EXPECT_EQ(LeftAfterReadLine(std::string("a\0b\xff\r\n!", 7)), "!");
}

}  // namespace

}  // namespace portlink
