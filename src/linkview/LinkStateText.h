// port-link's output: a link's state as lines for a person, or as JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "LinkClean.h"
#include "LinkSurvey.h"

namespace portlink {

// One link, with its access rate now (nullopt: not known).
struct LinkView {
  const LinkState* link;
  std::optional<double> rate;
};

// "pid 4242 (port-host, user root)" or "nobody".
std::string RoleHolderText(const LinkState& link, const char* claimSuffix);
// "number 1234, answered", or what an unmarked or unreadable word means.
std::string TurnText(const std::optional<std::uint32_t>& word);

// One line per link.
std::vector<std::string> ListLines(const std::vector<LinkView>& links);
// A block of lines per link: roles, turn, rate, objects, and what a clean would remove.
std::vector<std::string> ShowLines(const LinkView& link, unsigned sampleMs);
std::vector<std::string> CleanLines(const std::vector<CleanStep>& steps);

nlohmann::json LinkJson(const LinkView& link, unsigned sampleMs);
nlohmann::json CleanJson(const std::vector<CleanStep>& steps);

}  // namespace portlink
