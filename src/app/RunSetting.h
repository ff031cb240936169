// What a run's results were measured on and against: the date, the machine and the host
// on the link, gathered by the run so that writing its results reads nothing of the system.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

#include "Machine.h"

namespace portlink {

struct RunSetting {
  std::string date;  // UTC, "2026-01-31T12:00:00Z"
  MachineDescription machine;
  std::optional<HostDescription> host;  // the holder of the link's host claim, if found
};

// The setting now, with the host that holds the claim of the link `prefix` names.
RunSetting DescribeRunSetting(const std::string& prefix);

// The results' "date", "machine", "allowed_cpus" and "host" (null where it was not found).
void to_json(nlohmann::json& json, const RunSetting& setting);

}  // namespace portlink
