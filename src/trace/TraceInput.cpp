#include "TraceInput.h"

#include <algorithm>
#include <cstring>

namespace portlink {

const std::string& TraceInput::Peek(std::size_t count) {
  while (peeked_.size() < count) {
    const auto byte = bytes_->sbumpc();
    if (byte == std::streambuf::traits_type::eof()) break;
    peeked_ += static_cast<char>(byte);
  }
  return peeked_;
}

std::size_t TraceInput::Read(char* into, std::size_t count) {
  std::size_t done = std::min(count, peeked_.size() - peekedAt_);
  std::memcpy(into, peeked_.data() + peekedAt_, done);
  peekedAt_ += done;
  while (done < count) {
    const std::streamsize got =
        bytes_->sgetn(into + done, static_cast<std::streamsize>(count - done));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace portlink
