#include "StandardStreams.h"

namespace portlink {

// Linux streams carry bytes as they are.
void UseBinaryStandardStreams() {}

}  // namespace portlink
