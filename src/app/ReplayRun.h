// port-bench --replay: a trace's accesses made again, in order, against the host on the
// link, at the recorded timing, a multiple of it or at top speed, with every read's
// answer compared with the recorded one.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "LatencyHistogram.h"
#include "TraceAccess.h"

namespace portlink {

// The first read answered otherwise than recorded.
struct ReplayMismatch {
  std::uint64_t access = 0;  // 1-based, in the trace
  int loop = 1;
  std::uint64_t traceNs = 0;
  std::uint16_t address = 0;
  std::uint8_t expected = 0;
  std::uint8_t answered = 0;
};

// The mismatches of one register and one kind: the bits in which answer and recording
// differed (a status bit that reads otherwise, a register that answers the mark of
// another, ...).
struct MismatchGroup {
  std::uint16_t address = 0;
  std::uint8_t differingBits = 0;  // answered XOR recorded
  std::uint64_t count = 0;
  std::vector<ReplayMismatch> first;  // the first kFirstMismatchesKept, in order
};
inline constexpr std::size_t kFirstMismatchesKept = 3;

struct ReplayResult {
  std::uint64_t accesses = 0;  // made, over every loop
  std::uint64_t reads = 0;
  double seconds = 0;
  double rate = 0;
  std::optional<LatencyHistogram> lag;      // how late each access was made; not at top speed
  std::optional<LatencyHistogram> latency;  // with --latency: every access's round trip
  std::uint64_t mismatches = 0;
  std::optional<ReplayMismatch> firstMismatch;
  std::vector<MismatchGroup> mismatchGroups;  // in the order each was first seen
  // A trace cut short: where it ends (what TraceReader::EndsEarly says); its accesses
  // before that were replayed.
  std::optional<std::string> endsEarly;
  int loops = 1;  // asked for: a mismatch is named with its loop where there are more
};

// The replay's figures as the results' JSON has them (ReplayRunJson.cpp).
void to_json(nlohmann::json& json, const ReplayResult& result);

// The register's name: "data", "status" or "control".
const char* RegisterName(std::uint16_t address);
// The group's one line: its register and kind, its count and its first mismatches.
std::string DescribeMismatchGroup(const MismatchGroup& group, int loops);

// The replay's one line for its first mismatch, as a check names a fault.
std::string DescribeMismatch(const ReplayMismatch& mismatch, int loops);

// When an access `traceNs` into the trace is due in a loop that started at `loopStart`, at
// `speed` times the recorded pace; time_point::max() for one more than 2^62 ns away or
// beyond what the clock counts.
std::chrono::steady_clock::time_point ReplayDue(std::chrono::steady_clock::time_point loopStart,
                                                std::uint64_t traceNs, double speed);

// Reads the trace and replays it as `options` say; the status to end with.
int RunReplay(const BenchOptions& options);

}  // namespace portlink
