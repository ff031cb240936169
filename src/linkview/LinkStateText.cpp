/*
 * Turns surveyed links and clean steps into lines for a terminal or into JSON. Both forms are
 * built from the same LinkState and the same PlanClean result, so they agree on what a clean would
 * remove. They differ in how names are treated: lines pass names through EscapedName or
 * PrintedUserName, while JSON keeps them raw and leaves stray bytes to the caller's dump. Nothing
 * is printed here; the caller gets strings or JSON values to write out.
 */
#include "LinkStateText.h"

#include <cstdio>

#include "EscapedName.h"
#include "LinkTurn.h"
#include "RoleClaim.h"

namespace portlink {

namespace {

// The switch has no default, so a compiler can warn when a state is added; "?" is for a value
// outside the enum.
const char* StateName(TurnState state) {
  switch (state) {
    case TurnState::Requested: return "requested";
    case TurnState::Taken: return "taken";
    case TurnState::Answered: return "answered";
    case TurnState::Withdrawn: return "withdrawn";
  }
  return "?";
}

// Four octal digits with leading zeros, so 0600 stays "0600". The survey masks the mode with
// 07777, so it fits the four digits and the buffer.
std::string ModeText(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// No rate is told apart from a rate of 0: an idle link with a readable, marked turn word gives "0
// accesses/s".
std::string RateText(const std::optional<double>& rate, unsigned sampleMs) {
  if (!rate) return "not known (no turn numbers to sample)";
  char text[96];
  std::snprintf(text, sizeof text, "%.0f accesses/s (sampled over %u ms)", *rate, sampleMs);
  return text;
}

std::string HoldText(const ObjectFile& object) {
  switch (object.hold) {
    case HoldState::Held: return "held by " + DescribeHolders(object);
    case HoldState::Free: return "held by nobody: left by processes that are gone";
    case HoldState::Unknown: return "not known: " + object.whyUnknown;
  }
  return "?";
}

// The JSON word for each state; Free is written as "left", matching the "left by processes that
// are gone" of the lines.
const char* HoldName(HoldState hold) {
  switch (hold) {
    case HoldState::Held: return "held";
    case HoldState::Free: return "left";
    case HoldState::Unknown: return "unknown";
  }
  return "?";
}

nlohmann::json HoldersJson(const std::vector<ObjectHolder>& holders) {
  nlohmann::json list = nlohmann::json::array();
  for (const ObjectHolder& holder : holders) {
    // The library makes an object of a braced list whose elements are all pairs starting with a
    // string, so each holder becomes one object.
    list.push_back({{"pid", holder.pid},
                    {"program", holder.program},
                    {"uid", holder.uid},
                    {"user", UserName(holder.uid)}});
  }
  return list;
}

// Null means that nobody has the role: its claim file is absent or free. When the claim's state is
// unknown the result is an object with "held" false, so a script must test for null before it
// takes false to mean a vacant role.
nlohmann::json RoleJson(const LinkState& link, const char* claimSuffix) {
  const ObjectFile* claim = link.Object(claimSuffix);
  if (claim == nullptr || claim->hold == HoldState::Free) return nullptr;
  return {{"held", claim->hold == HoldState::Held}, {"holders", HoldersJson(claim->holders)}};
}

}  // namespace

// Follows the same cases as RoleJson, but an unknown claim gives its reason here, where the JSON
// has only "held" false.
std::string RoleHolderText(const LinkState& link, const char* claimSuffix) {
  const ObjectFile* claim = link.Object(claimSuffix);
  if (claim == nullptr || claim->hold == HoldState::Free) return "nobody";
  if (claim->hold == HoldState::Unknown) return "not known (" + claim->whyUnknown + ")";
  return DescribeHolders(*claim);
}

// The three special words are compared whole before the word is split into number and state;
// decoded as a turn they would read as an ordinary access.
std::string TurnText(const std::optional<std::uint32_t>& word) {
  if (!word) return "not readable (no region, or not this user's)";
  if (*word == kUnmarkedTurn) return "unmarked (no program, or one that does not mark its turns)";
  if (*word == kClosedTurn) return "closed (the last program closed with no access in flight)";
  if (*word == kOpenedTurn) return "opened (a program opened the link and has made no access)";
  const Turn turn = Turn::Of(*word);
  return "number " + std::to_string(turn.number) + ", " + StateName(turn.state);
}

std::vector<std::string> ListLines(const std::vector<LinkView>& links) {
  std::vector<std::string> lines;
  for (const LinkView& view : links) {
    const LinkState& link = *view.link;
    int left = 0;
    // Counts the files nobody holds, whoever owns them, so it can exceed what a clean by this user
    // removes.
    for (const ObjectFile& object : link.objects) left += object.hold == HoldState::Free ? 1 : 0;
    std::string line = EscapedName(link.prefix) + ": host " +
                       RoleHolderText(link, kHostClaimSuffix) + "; program " +
                       RoleHolderText(link, kProgramClaimSuffix) + "; turn " +
                       TurnText(link.turnWord);
    // Without a rate the part is left out, to keep the line short; ShowLines says "not known"
    // instead.
    if (view.rate) {
      char rate[48];
      std::snprintf(rate, sizeof rate, "; %.0f accesses/s", *view.rate);
      line += rate;
    }
    line += "; " + std::to_string(link.objects.size()) + " files";
    if (left > 0) line += ", " + std::to_string(left) + " left by processes that are gone";
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ShowLines(const LinkView& view, unsigned sampleMs) {
  const LinkState& link = *view.link;
  std::vector<std::string> lines{"link " + EscapedName(link.prefix),
                                 "  host:    " + RoleHolderText(link, kHostClaimSuffix),
                                 "  program: " + RoleHolderText(link, kProgramClaimSuffix),
                                 "  turn:    " + TurnText(link.turnWord),
                                 "  rate:    " + RateText(view.rate, sampleMs),
                                 "  files:"};
  std::vector<std::string> removable;
  for (const ObjectFile& object : link.objects) {
    lines.push_back("    " + EscapedName(object.path) + "  " + object.kind + ", " +
                    PrintedUserName(object.uid) + " " + ModeText(object.mode) + ", " +
                    std::to_string(object.size) + " bytes, " + HoldText(object));
  }
  // Plans for this link alone and runs the very rules Clean starts from. The list is a forecast: a
  // file taken before the clean runs will stay.
  for (const CleanStep& step : PlanClean({link})) {
    if (step.removed) removable.push_back(EscapedName(step.path));
  }
  if (removable.empty()) {
    lines.emplace_back("  a clean removes nothing");
  } else {
    lines.push_back("  a clean (port-link clean " + EscapedName(link.prefix) + ") removes:");
    for (const std::string& path : removable) lines.push_back("    " + path);
  }
  return lines;
}

std::vector<std::string> CleanLines(const std::vector<CleanStep>& steps) {
  std::vector<std::string> lines;
  lines.reserve(steps.size() + 1);
  for (const CleanStep& step : steps) {
    // After Clean, `removed` tells what happened, as failed removals have had it reset; passing a
    // bare plan here would report files as removed that are still there.
    lines.push_back(std::string(step.removed ? "removed " : "left ") + EscapedName(step.path) +
                    ": " + step.why);
  }
  if (steps.empty()) lines.emplace_back("no link files to clean");
  return lines;
}

nlohmann::json LinkJson(const LinkView& view, unsigned sampleMs) {
  const LinkState& link = *view.link;
  nlohmann::json files = nlohmann::json::array();
  for (const ObjectFile& object : link.objects) {
    files.push_back({{"name", object.name},
                     {"path", object.path},
                     {"kind", object.kind},
                     {"uid", object.uid},
                     {"user", UserName(object.uid)},
                     {"mode", ModeText(object.mode)},
                     {"size", object.size},
                     {"state", HoldName(object.hold)},
                     {"holders", HoldersJson(object.holders)}});
  }
  // Stays null when the word could not be read, which differs from {"marked": false}, a word that
  // was read but carries no turn.
  nlohmann::json turn = nullptr;
  if (link.turnWord) {
    const Turn seen = Turn::Of(*link.turnWord);
    if (*link.turnWord == kUnmarkedTurn) {
      turn = nlohmann::json{{"marked", false}};
    } else if (*link.turnWord == kClosedTurn || *link.turnWord == kOpenedTurn) {
      // Closed and opened are not turns of an access, so the number is written as a fixed 0 rather
      // than taken from the decoded word.
      turn = nlohmann::json{{"marked", true},
                            {"number", 0},
                            {"state", *link.turnWord == kClosedTurn ? "closed" : "opened"}};
    } else {
      turn = nlohmann::json{
          {"marked", true}, {"number", seen.number}, {"state", StateName(seen.state)}};
    }
  }
  nlohmann::json removes = nlohmann::json::array();
  for (const CleanStep& step : PlanClean({link})) {
    if (step.removed) removes.push_back(step.path);
  }
  // The keys are the same for every link, with null for an absent value, so scripts need not test
  // whether a key exists.
  return {{"prefix", link.prefix},
          {"host", RoleJson(link, kHostClaimSuffix)},
          {"program", RoleJson(link, kProgramClaimSuffix)},
          {"turn", turn},
          {"accesses_per_second", view.rate ? nlohmann::json(*view.rate) : nullptr},
          {"sample_ms", sampleMs},
          {"files", files},
          {"clean_removes", removes}};
}

nlohmann::json CleanJson(const std::vector<CleanStep>& steps) {
  nlohmann::json list = nlohmann::json::array();
  for (const CleanStep& step : steps) {
    // `failed` is not written; RunLinkCommand passes it on as the exit status.
    list.push_back({{"path", step.path}, {"removed", step.removed}, {"why", step.why}});
  }
  return list;
}

}  // namespace portlink
