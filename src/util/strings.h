#pragma once
// Small text helpers for header values and option lists.
#include <string_view>

namespace tirn {

// The text without the spaces and tabs around it.
inline std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace tirn
