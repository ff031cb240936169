// What both programs' command lines share: their usage errors, and the link prefix.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>

namespace portlink {

// Parses; nullopt to go on, or the status to end with right away: 0 after --help or
// --version (printed on standard output), 2 after a usage error, which is one line on
// standard error naming the option and what it accepts.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

// A prefix whose three object names the platform takes.
CLI::Validator LinkPrefix();

}  // namespace portlink
