// Serving until the user asks the program to end: SIGINT or SIGTERM on Linux; Ctrl+C,
// Ctrl+Break or the console closing on Windows.
#pragma once

#include "PortHost.h"

void ServeUntilStopRequested(PortHost& host, const AccessHandler& handler);
