/*
 * Turns lines of text into accesses and accesses back into lines. TextReader::Next fetches each
 * line with NextLine and hands it to Parse, which passes over a line without an access and raises
 * TraceError through Fail for one it cannot take. The number parsers return nullopt instead of
 * raising, so that Parse can quote the faulty field. Lines must be read in order, as each time is
 * checked against the last one taken.
 */
#include "TraceText.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>

#include "PortObjects.h"
#include "TraceReader.h"

namespace portlink {

namespace {

// Microseconds with up to three decimals, as nanoseconds; nullopt for anything else.
std::optional<std::uint64_t> ParseMicroseconds(const std::string& text) {
  std::uint64_t ns = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    // Stops a long run of digits once the sum has passed kMaxTraceNs; the exact limit is checked
    // at the end.
    if (text[i] < '0' || text[i] > '9' || ns > kMaxTraceNs) return std::nullopt;
    // Each digit counts as whole microseconds: "12" gives 1000, then 1000 * 10 + 2000 = 12000 ns.
    ns = ns * 10 + static_cast<std::uint64_t>(text[i] - '0') * 1000;
    // Refuses a leading zero: "05" fails, while "0" and "0.5" pass.
    if (i == 0 && text.size() > 1 && text[0] == '0' && text[1] != '.') return std::nullopt;
  }
  // At least one digit must stand before the point, so ".5" is refused.
  if (i == 0) return std::nullopt;
  if (i < text.size()) {
    const std::size_t decimals = text.size() - i - 1;
    if (decimals == 0 || decimals > 3) return std::nullopt;
    // The first decimal is worth 100 ns, the next 10, the last 1: "12.25" gives 12000 + 200 + 50 =
    // 12250.
    std::uint64_t scale = 100;
    for (++i; i < text.size(); ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      ns += static_cast<std::uint64_t>(text[i] - '0') * scale;
    }
  }
  if (ns > kMaxTraceNs) return std::nullopt;
  return ns;
}

// A whole number 0..max, hex with 0x or decimal.
std::optional<std::uint64_t> ParseWhole(const std::string& text, std::uint64_t max) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t first = hex ? 2 : 0;
  // Twenty digits are enough for the largest 64-bit number in decimal. A bare "0x" is too short to
  // count as hex and fails at its x.
  if (text.size() <= first || text.size() - first > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    std::uint64_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint64_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint64_t>(c - 'a') + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint64_t>(c - 'A') + 10;
    } else {
      return std::nullopt;
    }
    const std::uint64_t base = hex ? 16 : 10;
    // Tests for overflow before it can happen. With max 255, "256" stops at value 25 and digit 6,
    // as (255 - 6) / 10 is 24; "255" passes, as (255 - 5) / 10 is 25. max must be at least 15, or
    // max - digit could wrap.
    if (value > (max - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// A Span: a signed decimal number.
std::optional<std::int64_t> ParseSpan(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  // The negative side reaches one further than the positive, so the lowest 64-bit number is taken
  // too.
  const std::optional<std::uint64_t> magnitude =
      ParseWhole(negative ? text.substr(1) : text, std::uint64_t{INT64_MAX} + (negative ? 1 : 0));
  if (!magnitude || (negative && text.size() > 2 && text[1] == '0' && text[2] == 'x')) {
    return std::nullopt;
  }
  // Negated while unsigned, because the magnitude of the lowest number does not fit a signed
  // 64-bit value.
  return negative ? static_cast<std::int64_t>(0 - *magnitude)
                  : static_cast<std::int64_t>(*magnitude);
}

std::string Microseconds(std::uint64_t ns) {
  char text[32];
  // The padding keeps the decimals in place: 12050 ns becomes "12.050", not "12.50".
  std::snprintf(text, sizeof text, "%" PRIu64 ".%03" PRIu64, ns / 1000, ns % 1000);
  return text;
}

class TextReader final : public TraceReader {
 public:
  TextReader(TraceInput input, std::string name)
      : input_(std::move(input)), name_(std::move(name)) {}

  std::optional<TraceAccess> Next() override {
    while (NextLine()) {
      if (std::optional<TraceAccess> access = Parse()) {
        ++count_;
        return access;
      }
    }
    return std::nullopt;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw TraceError(name_ + ':' + std::to_string(number_) + ": " + what);
  }

  // The next line into line_, without its line end; false at the end of the input.
  bool NextLine() {
    line_.clear();
    ++number_;
    for (;;) {
      const int byte = input_.Get();
      // A last line without a line end still counts; only an empty rest ends the input.
      if (byte < 0) return !line_.empty();
      if (byte == '\n') return true;
      // Checked before the byte is added, so line_ never grows past the limit; the line end itself
      // is not counted.
      if (line_.size() == kMaxTextLineBytes) {
        Fail("is longer than " + std::to_string(kMaxTextLineBytes) + " bytes, which no access is");
      }
      line_ += static_cast<char>(byte);
    }
  }

  // The access of line_, or nullopt for a line of none.
  std::optional<TraceAccess> Parse() {
    // Cut before the fields are split, so a comment may also follow an access on its line. A line
    // that was all comment then has no time field and yields nullopt.
    if (const std::size_t comment = line_.find('#'); comment != std::string::npos) {
      line_.erase(comment);
    }
    std::istringstream fields(line_);
    std::string time;
    std::string direction;
    std::string address;
    std::string value;
    if (!(fields >> time)) return std::nullopt;
    if (!(fields >> direction >> address >> value)) {
      Fail("takes a time, r or w, an address and a value");
    }
    TraceAccess access;
    access.span = kSpan;
    const std::optional<std::uint64_t> asked = ParseMicroseconds(time);
    if (!asked) Fail("has time '" + time + "', not microseconds with up to three decimals");
    // Equal times pass: only a step backwards is refused.
    if (*asked < lastAskedNs_) Fail("has a time before the line above's");
    lastAskedNs_ = *asked;
    access.askedNs = access.answeredNs = *asked;
    if (direction != "r" && direction != "w") Fail("has '" + direction + "', not r or w");
    access.isWrite = direction == "w";
    const std::optional<std::uint64_t> port = ParseWhole(address, 0xFFFF);
    if (!port || !PortRegister::IsNamed(static_cast<std::uint16_t>(*port))) {
      Fail("has address '" + address + "', not 0x378 to 0x477");
    }
    access.portIndex = PortRegister::OfAddress(static_cast<std::uint16_t>(*port)).Index();
    const std::optional<std::uint64_t> byte = ParseWhole(value, 0xFF);
    if (!byte) Fail("has value '" + value + "', not a byte");
    (access.isWrite ? access.writeValue : access.readValue) = static_cast<std::uint8_t>(*byte);
    // The optional words may come in either order, and a repeated one replaces the earlier.
    for (std::string extra; fields >> extra;) {
      // With no '=' the whole word becomes the key, so a bare "took" still gets the message about
      // took.
      const std::size_t equals = extra.find('=');
      const std::string key = extra.substr(0, equals);
      const std::string given = equals == std::string::npos ? "" : extra.substr(equals + 1);
      if (key == "took") {
        const std::optional<std::uint64_t> took = ParseMicroseconds(given);
        if (!took) Fail("has '" + extra + "', not took=MICROSECONDS");
        access.answeredNs = access.askedNs + *took;
      } else if (key == "span") {
        const std::optional<std::int64_t> span = ParseSpan(given);
        if (!span) Fail("has '" + extra + "', not span=WHOLE_NUMBER");
        access.span = *span;
      } else {
        Fail("has '" + extra + "', not took= or span=");
      }
    }
    return access;
  }

  TraceInput input_;
  std::string name_;
  std::string line_;
  // Raised before each line is read, blank and comment lines included, so the first line is 1 in
  // errors.
  long number_ = 0;
  std::uint64_t lastAskedNs_ = 0;
};

}  // namespace

std::unique_ptr<TraceReader> ReadTextFrom(TraceInput input, const std::string& name) {
  return std::make_unique<TextReader>(std::move(input), name);
}

std::vector<TraceAccess> ParseTextTrace(const std::string& text, const std::string& name) {
  std::istringstream input(text);
  // The reader draws on the buffer of input, which must outlive it; ReadAll has emptied it before
  // either goes.
  TextReader reader(TraceInput(*input.rdbuf()), name);
  return ReadAll(reader);
}

std::string FormatTextLine(const TraceAccess& access) {
  char line[160];
  const unsigned value = access.isWrite ? access.writeValue : access.readValue;
  // Both times take at most 21 characters, so the line fits the buffer and length is what was
  // written. The difference is unsigned: answeredNs must not be below askedNs.
  const int length = std::snprintf(line, sizeof line, "%s %c 0x%03x 0x%02x took=%s",
                                   Microseconds(access.askedNs).c_str(), access.isWrite ? 'w' : 'r',
                                   unsigned{access.Target().Address()}, value,
                                   Microseconds(access.answeredNs - access.askedNs).c_str());
  std::string text(line, static_cast<std::size_t>(length));
  // Left out when it equals kSpan, which Parse fills in for a line without one.
  if (access.span != kSpan) text += " span=" + std::to_string(access.span);
  text += '\n';
  return text;
}

std::string FormatTextTrace(const std::vector<TraceAccess>& accesses) {
  std::string text = kTextHeading;
  for (const TraceAccess& access : accesses) text += FormatTextLine(access);
  return text;
}

}  // namespace portlink
