// The bytes of a trace file in order, for its readers: the first few can be looked at to
// tell the form apart before a reader takes them, on a pipe as on a file.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace portlink {

class TraceInput {
 public:
  explicit TraceInput(std::streambuf& bytes) : bytes_(&bytes) {}

  // The first `count` bytes (fewer at the end), which Read and Get then give again.
  const std::string& Peek(std::size_t count);
  // Up to `count` bytes into `into`; fewer only at the end.
  std::size_t Read(char* into, std::size_t count);
  // The next byte, or -1 at the end.
  int Get() {
    if (peekedAt_ < peeked_.size()) return static_cast<unsigned char>(peeked_[peekedAt_++]);
    const auto byte = bytes_->sbumpc();
    return byte == std::streambuf::traits_type::eof() ? -1 : byte;
  }

 private:
  std::streambuf* bytes_;
  std::string peeked_;
  std::size_t peekedAt_ = 0;
};

}  // namespace portlink
