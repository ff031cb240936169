#include "StandardStreams.h"

// Linux streams carry bytes as they are.
void UseBinaryStandardStreams() {}
