// A replay's figures as the results' JSON has them.
#include "ReplayRun.h"

#include <nlohmann/json.hpp>

#include "LatencySummary.h"

namespace portlink {

namespace {

// Divides as a double, so the part below a microsecond stays: 1500 ns gives 1.5.
double NsInMicroseconds(std::uint64_t ns) { return static_cast<double>(ns) / 1000.0; }

nlohmann::json FirstMismatchJson(const ReplayMismatch& first, int loops) {
  return {{"access", first.access},
          {"loop", first.loop},
          {"trace_us", NsInMicroseconds(first.traceNs)},
          {"port", first.address},
          {"recorded", first.expected},
          {"answered", first.answered},
          {"text", DescribeMismatch(first, loops)}};
}

// Entries under `first` carry no port, as a group's mismatches share one address and it stands
// once beside them. `count` can exceed the length of `first`, which holds just the first few kept.
nlohmann::json MismatchGroupJson(const MismatchGroup& group, int loops) {
  // Made an array at the start, so that a group with no kept mismatch gives [] and not null.
  nlohmann::json first = nlohmann::json::array();
  for (const ReplayMismatch& mismatch : group.first) {
    first.push_back({{"access", mismatch.access},
                     {"loop", mismatch.loop},
                     {"trace_us", NsInMicroseconds(mismatch.traceNs)},
                     {"recorded", mismatch.expected},
                     {"answered", mismatch.answered}});
  }
  return {{"port", group.address},
          {"register", RegisterName(group.address)},
          {"differing_bits", group.differingBits},
          {"count", group.count},
          {"first", first},
          {"text", DescribeMismatchGroup(group, loops)}};
}

}  // namespace

void to_json(nlohmann::json& json, const ReplayResult& result) {
  json = {{"accesses", result.accesses},
          {"reads", result.reads},
          {"seconds", result.seconds},
          {"rate", result.rate},
          {"mismatches", result.mismatches}};
  // Set to null before the test, so the key is there even for a replay at top speed, which
  // measures no lag.
  json["lag_us"] = nullptr;
  if (result.lag) {
    json["lag_us"] = {{"p50", NsInMicroseconds(result.lag->ValueAtPercentileNs(50))},
                      {"p99", NsInMicroseconds(result.lag->ValueAtPercentileNs(99))},
                      {"max", NsInMicroseconds(result.lag->MaxNs())}};
  }
  // Unlike `lag_us`, this key is left out altogether when no latency was measured.
  if (result.latency) {
    nlohmann::json figures = nlohmann::json::object();
    for (const auto& [name, micros] : SummaryOf(*result.latency)) figures[name] = micros;
    json["latency_us"] = figures;
  }
  // Null tells a reader that no mismatch was recorded; the key itself is present either way.
  json["first_mismatch"] = nullptr;
  if (result.firstMismatch) {
    json["first_mismatch"] = FirstMismatchJson(*result.firstMismatch, result.loops);
  }
  // Keeps the order of `mismatchGroups`, and stays an empty array when there are none.
  nlohmann::json groups = nlohmann::json::array();
  for (const MismatchGroup& group : result.mismatchGroups) {
    groups.push_back(MismatchGroupJson(group, result.loops));
  }
  json["mismatches_by_kind"] = groups;
  json["ends_early"] = nullptr;
  if (result.endsEarly) json["ends_early"] = *result.endsEarly;
}

}  // namespace portlink
