// The setting as the results' JSON has it.
#include "RunSetting.h"

#include <nlohmann/json.hpp>

namespace portlink {

namespace {

// Both branches are made JSON values because the conditional needs one common type.
nlohmann::json OrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// A host that was not found gives null for the whole object. In a found one, an empty `executable`
// becomes null too, as do a missing script and library version.
nlohmann::json HostJson(const std::optional<HostDescription>& host) {
  if (!host) return nullptr;
  return {{"pid", host->pid},
          {"program", host->program},
          {"executable",
           host->executable.empty() ? nlohmann::json() : nlohmann::json(host->executable)},
          {"command", host->command},
          {"script", OrNull(host->script)},
          {"allowed_cpus", host->allowedCpus},
          {"library_version", OrNull(host->libraryVersion)}};
}

}  // namespace

void to_json(nlohmann::json& json, const RunSetting& setting) {
  const MachineDescription& machine = setting.machine;
  // Assigning replaces whatever `json` held, so a caller adds its own keys afterwards, as
  // ResultsHead does. `allowed_cpus` is taken from the machine but stands beside it, at the top
  // level.
  json = {{"date", setting.date},
          {"machine",
           {{"cpu_model", machine.cpuModel},
            {"cpu_count", machine.cpuCount},
            {"os", machine.os},
            {"kernel", machine.kernel},
            {"hostname", machine.hostname},
            {"clock_source", OrNull(machine.clockSource)},
            {"cpu_governor", OrNull(machine.cpuGovernor)}}},
          {"allowed_cpus", machine.allowedCpus},
          {"host", HostJson(setting.host)}};
}

}  // namespace portlink
