/*
 * Finds the links by the names of their files in the shared memory directory and reports each
 * file's kind, owner, holders and lock state. SurveyLinks splits the names into prefix and suffix,
 * looks up the holders of all of them in one call, examines each file and groups the results by
 * prefix. The turn word is read last, since it is found through the link's finished object list.
 * SampleAccessRates later reads that word twice more and takes the rate from the difference. Files
 * may vanish or change between these steps, so each one copes with a failed open or read.
 */
#include "LinkSurvey.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "EscapedName.h"
#include "LinkTurn.h"
#include "ObjectLayout.h"
#include "PortObjects.h"
#include "UniqueFd.h"

namespace portlink {

namespace {

constexpr const char* kShmDirectory = "/dev/shm";

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;
constexpr std::string_view kFilePrefix = "kobj.";

// Reading is enough to ask about a lock, so files the user may not write can still be examined.
// O_NONBLOCK keeps the open from waiting if the name has become a FIFO since the lstat.
UniqueFd OpenToLook(const std::string& path) {
  return UniqueFd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// The order matters: size, then magic, then version, and only then the kind, because the kind
// field has a known meaning only in a header of this layout version.
std::string KindOf(int fd, std::uint64_t size) {
  ObjectHeader header{};
  if (size < kHeaderSize) return "no object: shorter than a header";
  if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    return "no object: its header cannot be read";
  }
  if (header.magic != kObjectMagic) return "no object: no object's header";
  if (header.version != kLayoutVersion) {
    return "an object of layout version " + std::to_string(header.version);
  }
  switch (header.kind) {
    case ObjectKind::Event: return "event";
    case ObjectKind::Mapping: return "mapping";
  }
  return "an object of unknown kind " + std::to_string(static_cast<std::uint32_t>(header.kind));
}

// Asks, without taking it, whether the lock that holding an object takes is held.
HoldState HoldOf(int fd) {
  struct flock lock {};
  // Asking for a write lock makes any lock on that byte a conflict, shared or exclusive.
  // RemoveIfNobodyHolds later locks the same byte.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return HoldState::Unknown;
  // The kernel overwrites `lock` with a conflicting lock, or sets just its type to F_UNLCK when
  // the request would have succeeded.
  return lock.l_type == F_UNLCK ? HoldState::Free : HoldState::Held;
}

// Each early return leaves `hold` at Unknown, so a file that could not be fully examined is never
// planned for removal.
ObjectFile Look(const std::string& name, const std::string& suffix,
                std::vector<ObjectHolder> holders) {
  ObjectFile object;
  object.name = name;
  object.path = ObjectFilePath(name);
  object.suffix = suffix;
  struct stat status {};
  // lstat rather than stat, so that a symbolic link is reported as itself and stopped by the
  // regular file test below.
  if (lstat(object.path.c_str(), &status) != 0) {
    object.kind = "gone while looked at";
    return object;
  }
  object.uid = status.st_uid;
  object.mode = status.st_mode & 07777;
  object.size = static_cast<std::uint64_t>(status.st_size);
  object.holders = std::move(holders);
  if (!S_ISREG(status.st_mode)) {
    object.kind = "no object: not a regular file";
    object.hold = HoldState::Unknown;
    object.whyUnknown = "not a regular file";
    return object;
  }
  const UniqueFd fd = OpenToLook(object.path);
  if (!fd.IsValid()) {
    object.kind = "unknown";
    object.whyUnknown = std::strerror(errno);
    return object;
  }
  object.kind = KindOf(fd.Get(), object.size);
  object.hold = HoldOf(fd.Get());
  // errno is still that of the failed fcntl, as no other call comes between.
  if (object.hold == HoldState::Unknown) object.whyUnknown = std::strerror(errno);
  return object;
}

}  // namespace

// The pointer leads into `objects` and is valid only until that vector changes or the link is
// destroyed.
const ObjectFile* LinkState::Object(const char* suffix) const {
  for (const ObjectFile& object : objects) {
    if (object.suffix == suffix) return &object;
  }
  return nullptr;
}

std::vector<LinkState> SurveyLinks(const std::optional<std::string>& prefix) {
  struct LinkObjectName {
    std::string name;
    std::string linkPrefix;
    std::string suffix;
  };
  std::vector<LinkObjectName> found;
  {
    const Directory directory(opendir(kShmDirectory));
    if (!directory) return {};
    while (const dirent* entry = readdir(directory.get())) {
      const std::string file = entry->d_name;
      if (file.rfind(kFilePrefix, 0) != 0) continue;
      const std::string name = file.substr(kFilePrefix.size());
      // The first occurrence of the version splits the name: what precedes it is the prefix, what
      // follows is the suffix. Names without it, or with nothing before it, belong to no link and
      // are skipped.
      const std::size_t version = name.find(kLinkVersion);
      if (version == std::string::npos || version == 0) continue;
      const std::string linkPrefix = name.substr(0, version);
      if (prefix && linkPrefix != *prefix) continue;
      found.push_back(
          {name, linkPrefix, name.substr(version + std::string_view(kLinkVersion).size())});
    }
  }
  std::vector<std::string> names;
  names.reserve(found.size());
  for (const LinkObjectName& object : found) names.push_back(object.name);
  std::map<std::string, std::vector<ObjectHolder>> holders = HoldersOfEach(names);
  // A map, so that the links come out in order of prefix whatever order readdir gave.
  std::map<std::string, LinkState> links;
  for (const LinkObjectName& object : found) {
    LinkState& link = links[object.linkPrefix];
    link.prefix = object.linkPrefix;
    // A name missing from `holders` gets an empty list from operator[].
    link.objects.push_back(Look(object.name, object.suffix, std::move(holders[object.name])));
  }
  std::vector<LinkState> result;
  for (auto& [name, link] : links) {
    std::sort(link.objects.begin(), link.objects.end(),
              [](const ObjectFile& a, const ObjectFile& b) { return a.name < b.name; });
    link.turnWord = ReadTurnWord(link);
    result.push_back(std::move(link));
  }
  return result;
}

std::optional<std::uint32_t> ReadTurnWord(const LinkState& link) {
  const ObjectFile* region = link.Object(kRegionSuffix);
  // Only a file whose header was recognised has its turn word at the known offset.
  if (region == nullptr || region->kind != "mapping") return std::nullopt;
  const UniqueFd fd = OpenToLook(region->path);
  if (!fd.IsValid()) return std::nullopt;
  // The word is an atomic in the shared page; a read of its file sees the page itself.
  std::uint32_t word = 0;
  if (pread(fd.Get(), &word, sizeof word, static_cast<off_t>(kHeaderSize + kTurnOffset)) !=
      static_cast<ssize_t>(sizeof word)) {
    return std::nullopt;
  }
  return word;
}

std::vector<std::optional<double>> SampleAccessRates(const std::vector<LinkState>& links,
                                                     unsigned sampleMs) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::optional<std::uint32_t>> before;
  before.reserve(links.size());
  // Both readings cover all links around one sleep, so the wait is `sampleMs` in total, not per
  // link.
  for (const LinkState& link : links) before.push_back(ReadTurnWord(link));
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(sampleMs));
  std::vector<std::optional<double>> rates;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::optional<std::uint32_t> after = ReadTurnWord(links[i]);
    // Measured afresh for each link, since the sleep may overrun and later links are read later.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!before[i] || !after || *before[i] == kUnmarkedTurn || *after == kUnmarkedTurn) {
      // An empty entry keeps `rates` in step with `links`, which callers match by index.
      rates.emplace_back();
      continue;
    }
    // Numbers wrap at 2^30.
    const std::uint32_t moved =
        (Turn::Of(*after).number - Turn::Of(*before[i]).number) & 0x3FFFFFFF;
    // From number 1073741822 to 3 the masked difference is 5; over 0.2 s that is 25 accesses per
    // second.
    rates.emplace_back(static_cast<double>(moved) / seconds);
  }
  return rates;
}

namespace {

// A failed lookup and a uid without an account both give nullopt. The name points into `buffer`,
// so it is copied into the result before the buffer goes.
std::optional<std::string> AccountName(unsigned uid) {
  passwd entry{};
  passwd* user = nullptr;
  std::array<char, 4096> buffer{};
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) == 0 && user != nullptr) {
    return user->pw_name;
  }
  return std::nullopt;
}

}  // namespace

std::string UserName(unsigned uid) {
  return AccountName(uid).value_or("uid " + std::to_string(uid));
}

std::string PrintedUserName(unsigned uid) {
  const std::optional<std::string> name = AccountName(uid);
  return name ? EscapedName(*name) : "uid " + std::to_string(uid);
}

}  // namespace portlink
