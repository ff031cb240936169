// Standard input and output as plain bytes, with no line-end translation.
#pragma once

namespace portlink {

void UseBinaryStandardStreams();

}  // namespace portlink
