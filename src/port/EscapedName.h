// A name as it may be printed on a terminal: whoever made a link or started a process
// chose its bytes, and a name that holds an escape sequence or a line break must not clear
// the screen or forge a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace portlink {

// `name` with every byte that is not a printable ASCII character escaped as `ls -b` does
// in the C locale: \a \b \t \n \v \f \r by name, a blank as "\ ", a backslash as "\\",
// every other byte as \ and three octal digits. Names of printable characters only
// (every name the programs make) stay as they are.
std::string EscapedName(std::string_view name);

}  // namespace portlink
