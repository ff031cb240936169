// --help as a person reads it, and as the man pages made from it show it: each option's
// name and its value's name, with the limits and the options it needs or excludes left to
// its own text rather than in the parser's notation.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace portlink {

class HelpFormat : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override;
};

}  // namespace portlink
