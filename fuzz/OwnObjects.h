// The named objects of one fuzz target's process: a prefix of its own, and the check that
// nothing under it outlives an input.
#pragma once

#include <string>

namespace portlink::fuzz {

// "fuzz<pid>-": no other process makes names under it.
const std::string& OwnPrefix();

// Aborts, naming them, when files of objects under OwnPrefix() are left in /dev/shm: a
// finding like a crash, since every hold of an object ends with the input that made it.
void AbortOnLeftovers();

}  // namespace portlink::fuzz
