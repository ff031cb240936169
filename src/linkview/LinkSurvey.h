// What is on the machine of the port links: each link's object files, who holds them,
// and its turn word, found by looking only. Nothing here takes a lock, maps a view or
// writes: a look never changes what a host or program on the link sees. Linux only: on
// Windows the objects are the system's and have no files to look at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ObjectHolder.h"

namespace portlink {

enum class HoldState { Held, Free, Unknown };

struct ObjectFile {
  std::string name;    // the object's name
  std::string path;    // its file
  std::string suffix;  // the part after the link's prefix and version
  unsigned uid = 0;
  unsigned mode = 0;  // the permission bits
  std::uint64_t size = 0;
  std::string kind;  // "event", "mapping", or why it is no object
  // Held: some process holds its lock; Free: nobody does (a leftover of processes that are
  // gone); Unknown: the file could not be opened to ask (another user's).
  HoldState hold = HoldState::Unknown;
  std::string whyUnknown;
  // The holders this user may see; another user's processes are seen by root only.
  std::vector<ObjectHolder> holders;
};

struct LinkState {
  std::string prefix;
  std::vector<ObjectFile> objects;  // by name
  // The region's turn word, when the region is there and could be read.
  std::optional<std::uint32_t> turnWord;

  const ObjectFile* Object(const char* suffix) const;
};

// Every link with at least one object file, by prefix; only `prefix`'s when one is given.
std::vector<LinkState> SurveyLinks(const std::optional<std::string>& prefix = std::nullopt);

// The region's turn word read afresh from its file; nullopt when it cannot be read.
std::optional<std::uint32_t> ReadTurnWord(const LinkState& link);

// Each link's accesses per second, from how far its turn number moved over `sampleMs`
// (all links sampled at once); nullopt where the word is unmarked or cannot be read.
std::vector<std::optional<double>> SampleAccessRates(const std::vector<LinkState>& links,
                                                     unsigned sampleMs);

// The user name of `uid`, or "uid N" when it has none.
std::string UserName(unsigned uid);
// The same for a terminal: a name's bytes escaped (EscapedName).
std::string PrintedUserName(unsigned uid);

}  // namespace portlink
