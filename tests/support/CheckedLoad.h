// Many accesses through the port link against a host that checks each one.
#pragma once

#include <string>

namespace portlink {

struct CheckedLoadResult {
  long accesses = 0;
  long wrongAnswers = 0;   // reads that did not return the value just written
  std::string hostReport;  // "served N mismatches M"
  long hostGrowthKib = 0;  // resident memory gained after the first tenth, by each side
  long programGrowthKib = 0;
};

// Opens the link under `prefix` in this process and makes `accesses` accesses, a write
// and a read of the data register in turn.
CheckedLoadResult RunCheckedLoad(const std::string& prefix, long accesses);

}  // namespace portlink
