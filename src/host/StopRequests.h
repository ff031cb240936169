// Serving until the user asks the program to end: Ctrl+C, Ctrl+Break, the console
// closing or the system shutting down; on Linux SIGINT, SIGHUP and SIGTERM, which the
// platform layer hands on as those console events.
#pragma once

#include "PortHost.h"

void ServeUntilStopRequested(PortHost& host, const AccessHandler& handler);
