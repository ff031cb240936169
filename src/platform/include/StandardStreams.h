// Standard input and output as plain bytes, with no line-end translation.
#pragma once

namespace portlink {

void UseBinaryStandardStreams();

// Output that cannot be written (a pipe whose reader has gone) makes writes fail, for the
// program to say so and end with its status, rather than ending it by a signal.
void ReportUnwritableOutputAsErrors();

}  // namespace portlink
