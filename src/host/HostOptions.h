// port-host's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PortObjects.h"

namespace portlink {

struct HostOptions {
  std::string prefix = kDefaultPortPrefix;
  long delayUs = 0;   // busy time spent on each access before answering
  long jitterUs = 0;  // plus a uniform 0..jitterUs more
  bool stats = false;
  bool quiet = false;
  std::optional<std::string> recordPath;  // every access served, as a pcapng trace
  std::vector<unsigned> cpus;             // --cpu: the CPUs it serves from (empty: as started)
};

struct ParsedHostCommandLine {
  std::optional<HostOptions> options;
  int exitStatus = 0;  // when there is nothing to run: after --help, or 2 after a usage error
};

ParsedHostCommandLine ParseHostOptions(int argc, char** argv);

}  // namespace portlink
