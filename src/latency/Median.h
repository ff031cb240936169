// The median of a set of figures, as the programs and the benches take it: the middle one
// of an odd count, the mean of the two middle ones of an even count,
// 0 of none. The benches' scripts take the same: `median` of scripts/bench-env in the
// shell, Python's statistics.median.
#pragma once

#include <vector>

namespace portlink {

double Median(std::vector<double> values);

}  // namespace portlink
