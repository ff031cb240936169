// A trace's plain text form, one access per line, for people to read, write and edit:
//
//   # time_us  r/w  address  value  [took=US] [span=N]
//   0.000      w    0x37a    0x01
//   12.250     r    0x379    0x7f   took=0.410
//
// time_us: microseconds from the recording's start, up to three decimals (nanoseconds),
// never before the line above's; address: 0x378 plus the register's index; value: what a
// write wrote, or what a read was answered (hex with 0x, or decimal). The rest is
// optional: took, the microseconds from asked to answered (0); span, the access's Span
// (when absent, what this project's programs send). '#' begins a comment; blank lines are
// skipped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TraceAccess.h"
#include "TraceInput.h"
#include "TraceReader.h"

namespace portlink {

// The longest line taken: far more than any access's line, and a bound on what one line
// may make the reader hold.
inline constexpr std::size_t kMaxTextLineBytes = 4096;

// A reader of the text form in `input`; it raises TraceError "NAME:LINE: what is wrong".
std::unique_ptr<TraceReader> ReadTextFrom(TraceInput input, const std::string& name);

// The accesses of the text form in `text`.
std::vector<TraceAccess> ParseTextTrace(const std::string& text, const std::string& name);

// The heading comment of the text form, with its line end.
inline constexpr const char* kTextHeading = "# time_us  r/w  address  value  [took=US] [span=N]\n";

// One access's line, with its line end; the reader takes it back as it is.
std::string FormatTextLine(const TraceAccess& access);

// The text form of `accesses`, with the heading.
std::string FormatTextTrace(const std::vector<TraceAccess>& accesses);

}  // namespace portlink
