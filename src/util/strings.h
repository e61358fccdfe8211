#pragma once
// Small text helpers shared by the parsers of headers, option lists, typed names and files.
// ASCII only: every text they see is a protocol field or a name, never prose in a locale.
#include <cstddef>
#include <string_view>

namespace tirn {

// Space, tab, carriage return, line feed, vertical tab and form feed.
constexpr bool IsASCIISpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The text without the white space around it.
inline std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && IsASCIISpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsASCIISpace(s.back())) s.remove_suffix(1);
  return s;
}

// Whether a and b are equal once ASCII letters are folded to one case.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tirn
