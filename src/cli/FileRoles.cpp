/*
 * Refuses a run in which two names lead to one file. RefuseSameFile compares each given role with
 * the roles after it and with the standard streams, and stops at the first match, so at most one
 * error is printed. SameFile decides each pair from the file system, not from the spelling of the
 * paths.
 */
#include "FileRoles.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace portlink {

namespace {

namespace fs = std::filesystem;

// Whether `a` and `b` name one regular file, or one that is not there yet.
bool SameFile(const fs::path& a, const fs::path& b) {
  // With an error code these calls do not throw; a comparison that fails counts as different
  // files.
  std::error_code error;
  const fs::file_status statusA = fs::status(a, error);
  const fs::file_status statusB = fs::status(b, error);
  if (fs::is_regular_file(statusA) && fs::is_regular_file(statusB)) {
    return fs::equivalent(a, b, error);
  }
  if (statusA.type() != fs::file_type::not_found || statusB.type() != fs::file_type::not_found) {
    return false;
  }
  // Neither file exists from here on, so only name and folder can tell.
  if (a.filename() != b.filename()) return false;
  const auto folder = [](const fs::path& path) {
    // "out.json" has no parent path; taking "." makes it match "./out.json".
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
  };
  return fs::equivalent(folder(a), folder(b), error);
}

// The standard streams as files, where the system names them so.
std::vector<FileRole> StandardStreams() {
#ifdef _WIN32
  return {};
#else
  // Status follows these links, so output redirected to a regular file is compared as that file.
  return {{"standard output", "/proc/self/fd/1"}, {"standard error", "/proc/self/fd/2"}};
#endif
}

}  // namespace

std::optional<int> RefuseSameFile(const std::string& program, const std::vector<FileRole>& roles) {
  const std::vector<FileRole> streams = StandardStreams();
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (roles[i].path.empty()) continue;
    std::vector<const FileRole*> others;
    for (std::size_t j = i + 1; j < roles.size(); ++j) others.push_back(&roles[j]);
    for (const FileRole& stream : streams) others.push_back(&stream);
    for (const FileRole* other : others) {
      if (other->path.empty() || !SameFile(roles[i].path, other->path)) continue;
      std::fprintf(stderr, "%s: %s and %s name the same file\n", program.c_str(),
                   roles[i].option.c_str(), other->option.c_str());
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace portlink
