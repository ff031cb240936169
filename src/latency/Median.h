// The median of a set of figures, as every figure of the programs and the benches takes
// it: the middle one of an odd count, the mean of the two middle ones of an even count,
// 0 of none. The scripts take the same (scripts/median, bench/median.py).
#pragma once

#include <vector>

namespace portlink {

double Median(std::vector<double> values);

}  // namespace portlink
