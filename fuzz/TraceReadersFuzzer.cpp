// The trace readers, pcapng and text, over arbitrary bytes: every input ends in its
// accesses or in one TraceError of one line naming the file; the accesses read keep the
// trace's bounds and order, and written again in either form they read back as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Pcapng.h"
#include "TraceReader.h"
#include "TraceText.h"

namespace portlink {
namespace {

void Check(bool holds, const char* what, const std::string& said = {}) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n%s\n", what, said.c_str());
    std::abort();
  }
}

// What the text form carries: a read's written value and a write's answer are not in it.
TraceAccess Carried(TraceAccess access) {
  (access.isWrite ? access.readValue : access.writeValue) = 0;
  return access;
}

bool SameAll(const std::vector<TraceAccess>& a, const std::vector<TraceAccess>& b,
             bool asText = false) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((asText ? Carried(a[i]) : a[i]) != (asText ? Carried(b[i]) : b[i])) return false;
  }
  return true;
}

// The accesses `open` reads from `bytes`, checked; nullopt after a TraceError.
template <typename Open>
std::optional<std::vector<TraceAccess>> ReadChecked(const std::string& bytes, Open open) {
  std::istringstream input(bytes);
  std::vector<TraceAccess> accesses;
  try {
    const std::unique_ptr<TraceReader> reader = open(input);
    while (const std::optional<TraceAccess> access = reader->Next()) {
      Check(access->askedNs <= kMaxTraceNs, "an access later than a trace runs");
      Check(access->answeredNs >= access->askedNs, "an access answered before it was asked");
      Check(access->answeredNs - access->askedNs <= kMaxTraceNs, "an access that took a week");
      Check(accesses.empty() || access->askedNs >= accesses.back().askedNs,
            "accesses out of time order");
      accesses.push_back(*access);
      Check(reader->Count() == accesses.size(), "a count other than the accesses read");
    }
    Check(reader->EndsEarly().empty() || reader->EndsEarly().find('\n') == std::string::npos,
          "where a trace ends early, in more than a line", reader->EndsEarly());
  } catch (const TraceError& error) {
    const std::string said = error.what();
    Check(said.rfind("in:", 0) == 0, "an error not naming the file", said);
    Check(said.find('\n') == std::string::npos, "an error of more than a line", said);
    return std::nullopt;
  }
  return accesses;
}

void CheckRoundTrips(const std::vector<TraceAccess>& accesses) {
  const std::optional<std::vector<TraceAccess>> text = ReadChecked(
      FormatTextTrace(accesses), [](std::istream& in) { return ReadTraceFrom(in, "in"); });
  Check(text && SameAll(*text, accesses, /*asText=*/true), "the text form read back otherwise");
  std::string pcapng = TraceHeaderBlocks("fuzz");
  for (const TraceAccess& access : accesses) {
    PacketBlock block;
    EncodePacketBlock(access, block);
    pcapng.append(reinterpret_cast<const char*>(block.data()), block.size());
  }
  const std::optional<std::vector<TraceAccess>> packets =
      ReadChecked(pcapng, [](std::istream& in) { return ReadTraceFrom(in, "in"); });
  Check(packets && SameAll(*packets, accesses), "the pcapng form read back otherwise");
}

}  // namespace
}  // namespace portlink

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portlink;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // As a file is read (its form told by its first bytes), and by each reader whatever
  // the first bytes say.
  const auto either = [](std::istream& in) { return ReadTraceFrom(in, "in"); };
  const auto pcapng = [](std::istream& in) { return ReadPcapngFrom(in, "in"); };
  for (const auto& accesses : {ReadChecked(bytes, either), ReadChecked(bytes, pcapng)}) {
    if (accesses && accesses->size() <= 64) CheckRoundTrips(*accesses);
  }
  try {
    const std::vector<TraceAccess> text = ParseTextTrace(bytes, "in");
    if (text.size() <= 64) CheckRoundTrips(text);
  } catch (const TraceError& error) {
    Check(std::string(error.what()).rfind("in:", 0) == 0, "an error not naming the file",
          error.what());
  }
  return 0;
}
