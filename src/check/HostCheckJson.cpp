// A check's result as the results' JSON has it.
#include "HostCheck.h"

#include <nlohmann/json.hpp>

namespace portlink {

void to_json(nlohmann::json& json, const CheckResult& result) {
  json = {
      {"name", result.name},
      {"passed", result.severity == CheckSeverity::Pass || result.severity == CheckSeverity::Warn},
      {"severity", SeverityName(result.severity)},
      {"detail", result.detail}};
}

}  // namespace portlink
