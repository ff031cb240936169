/*
 * Escapes a name byte by byte: a named escape comes first, then the byte itself if printable, then
 * octal.
 */
#include "EscapedName.h"

namespace portlink {

namespace {

char NamedEscape(unsigned char byte) {
  switch (byte) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    case ' ': return ' ';
    case '\\': return '\\';
    default: return '\0';
  }
}

}  // namespace

std::string EscapedName(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (const char character : name) {
    // Where char is signed, a byte above 0x7F would be negative and its shifts would give wrong
    // digits.
    const auto byte = static_cast<unsigned char>(character);
    if (const char named = NamedEscape(byte); named != '\0') {
      escaped += '\\';
      escaped += named;
    } else if (byte > ' ' && byte < 0x7F) {
      escaped += character;
    } else {
      escaped += '\\';
      // Two, three and three bits, highest first: 0x1B gives 0, 3, 3, so "\033"; 0xC3 gives
      // "\303".
      escaped += static_cast<char>('0' + (byte >> 6));
      escaped += static_cast<char>('0' + ((byte >> 3) & 7));
      escaped += static_cast<char>('0' + (byte & 7));
    }
  }
  return escaped;
}

}  // namespace portlink
