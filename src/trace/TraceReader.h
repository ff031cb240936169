// Reading a trace back: a pcapng file (Wireshark's saves of one included) or the text form.
// A trace file is outside input: whatever it holds, reading it ends in the accesses or in
// one TraceError that names the file and what is wrong, and no allocation is sized by a
// length the file gives before that length is checked.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "TraceAccess.h"

namespace portlink {

class TraceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest block taken: ample for any comment or name a tool adds, and a bound on what
// one block may make the reader hold.
inline constexpr std::uint32_t kMaxBlockBytes = 1 << 20;

// The accesses of the pcapng trace at `path`, in the file's order. Blocks other than the
// section, interface and enhanced packet ones are skipped, as readers of pcapng do.
std::vector<TraceAccess> ReadPcapngTrace(const std::string& path);

// The same from the file's bytes, `name` naming it in errors.
std::vector<TraceAccess> ParsePcapngTrace(const std::string& bytes, const std::string& name);

// Either form, told apart by the file's first four bytes.
std::vector<TraceAccess> ReadTrace(const std::string& path);

}  // namespace portlink
