#include "HelpFormat.h"

namespace portlink {

std::string HelpFormat::make_option_opts(const CLI::Option* option) const {
  if (option->get_type_size() == 0) return {};  // a flag
  std::string name = option->get_type_name();
  // The parser adds ":INT in [1 - 1000]" and the like after the name given.
  name = name.substr(0, name.find(':'));
  std::string text = name.empty() ? std::string() : " " + name;
  if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
  return text;
}

}  // namespace portlink
