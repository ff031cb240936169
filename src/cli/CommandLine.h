// What both programs' command lines share: their usage errors, and the link prefix.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace portlink {

// Parses; nullopt to go on, or the status to end with right away: 0 after --help or
// --version (printed on standard output), 2 after a usage error, which is one line on
// standard error naming the option and what it accepts.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

// A prefix whose three object names the platform takes.
CLI::Validator LinkPrefix();

// A whole number, read as decimal whatever its leading zeros ("010" is ten). Put it on an
// option as a transform, ahead of its range, so that "1.5" is "not a whole number".
CLI::Validator WholeNumber();

// A number that is neither NaN nor an infinity.
CLI::Validator FiniteNumber();

// A file name that is not empty.
CLI::Validator FileName();

// --cpu LIST: a list of CPUs each of which the process may run on now.
CLI::Validator CpuListOption();

// An option's help text ending with its default: "TEXT (default VALUE)", VALUE taken from
// the constant that sets the default.
std::string WithDefault(const std::string& text, const std::string& value);

}  // namespace portlink
