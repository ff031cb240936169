// The serving loop of the test hosts: a port host on the link PREFIX that says "ready" once
// it holds the link's objects and stops when its standard input ends.
#pragma once

#include "PortHost.h"

namespace portlink {

// `answers`, when given, is told of the host's marked answers.
void ServeUntilEndOfInput(const char* prefix, const AccessHandler& handler,
                          AnswerObserver* answers = nullptr);

}  // namespace portlink
