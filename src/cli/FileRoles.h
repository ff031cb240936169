// The files one run reads and writes, each by the option that names it: two options that
// name one file would have the run destroy its own input or mix two outputs in one file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace portlink {

struct FileRole {
  std::string option;  // as the usage error names it: "--json", "IN"
  std::string path;    // empty: not given
};

// Says the usage error (one line on standard error, after `program`) and gives status 2
// when two of `roles`, or one of them and the standard output or error, are the same
// file: the same file once links are followed, or, for one not there yet, the same name
// in the same folder. Devices and pipes are never the same file: /dev/null takes any
// number of outputs. Opens nothing.
std::optional<int> RefuseSameFile(const std::string& program, const std::vector<FileRole>& roles);

}  // namespace portlink
