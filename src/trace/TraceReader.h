// Reading a trace back: a pcapng file (Wireshark's saves of one included) or the text form,
// one access at a time. A trace file is outside input: whatever it holds, reading it ends
// in its accesses or in one TraceError that names the file and what is wrong. A reader
// holds one block or one line of the file at a time, whatever the trace's size, and
// allocates nothing sized by a length the file gives before that length is checked.
//
//   const std::unique_ptr<TraceReader> trace = OpenTrace(path);
//   while (const std::optional<TraceAccess> access = trace->Next()) ...
//   if (!trace->EndsEarly().empty()) ...  // a recording cut short: what was whole was read
#pragma once

#include <istream>
#include <memory>
#include <optional>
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

class TraceReader {
 public:
  TraceReader() = default;
  TraceReader(const TraceReader&) = delete;
  TraceReader& operator=(const TraceReader&) = delete;
  virtual ~TraceReader() = default;

  // The next access in the file's order, or nullopt at the trace's end; raises TraceError.
  virtual std::optional<TraceAccess> Next() = 0;

  // At the end of a file that stops inside a block (a recording cut short): where, in
  // words ("inside the block at byte 8180"); empty while the trace is whole.
  const std::string& EndsEarly() const { return endsEarly_; }
  // The accesses read so far.
  std::uint64_t Count() const { return count_; }
  // Keeps `input`, which the reader reads, for as long as the reader lives.
  void Keep(std::unique_ptr<std::istream> input) { kept_ = std::move(input); }

 protected:
  void SetEndsEarly(std::string where) { endsEarly_ = std::move(where); }
  std::uint64_t count_ = 0;

 private:
  std::string endsEarly_;
  std::unique_ptr<std::istream> kept_;
};

// A reader of `input` (its form told apart by the first four bytes), `name` naming it in
// errors; `input` outlives it. An empty input raises: no trace is empty.
std::unique_ptr<TraceReader> ReadTraceFrom(std::istream& input, const std::string& name);

// A reader of the trace at `path`, which it opens and owns; raises TraceError naming the
// file when it cannot be opened or is empty.
std::unique_ptr<TraceReader> OpenTrace(const std::string& path);

// A pcapng reader of `input`, whatever its first bytes.
std::unique_ptr<TraceReader> ReadPcapngFrom(std::istream& input, const std::string& name);

// Every access of `reader` that is left, in memory: for traces known to be small.
std::vector<TraceAccess> ReadAll(TraceReader& reader);

// The accesses of the pcapng trace in `bytes`, `name` naming it in errors.
std::vector<TraceAccess> ParsePcapngTrace(const std::string& bytes, const std::string& name);

// The whole trace at `path`, in memory.
std::vector<TraceAccess> ReadTrace(const std::string& path);

}  // namespace portlink
