#include "HelpFormat.h"

namespace portlink {

std::string HelpFormat::make_option_opts(const CLI::Option* option) const {
  if (option->get_type_size() == 0) return {};  // a flag
  std::string name = option->get_type_name();
  // The parser adds ":INT in [1 - 1000]" and the like after the name given.
  if (const std::size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  std::string text = name.empty() ? std::string() : " " + name;
  if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
  return text;
}

}  // namespace portlink
