/*
 * Builds colour sequences and handles UTF-8 by bit pattern: bytes of the form 10xxxxxx continue a
 * character, and counting or cutting looks only at the others, without checking that the text is
 * well formed.
 */
#include "term/ansi.h"

namespace tirn::ansi {

std::string Fg(int n) { return "\x1b[38;5;" + std::to_string(n) + "m"; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC: the top four bits, then six and six.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x110000) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out += "\xEF\xBF\xBD";  // not a code point: the replacement character
  }
}

Int Utf8Length(std::string_view s) {
  Int n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Utf8Prefix(std::string_view s, Int n) {
  std::size_t i = 0;
  Int chars = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of character n + 1, so the continuation bytes of character n are
      // kept and none is cut in half.
      if (chars == n) break;
      ++chars;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

}  // namespace tirn::ansi
