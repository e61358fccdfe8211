/*
 * Turns a raw request target into a path that can be compared with route names. SplitRequestTarget
 * goes first, since CleanRequestPath would keep a "?" as part of a name. The checks for forbidden
 * bytes and ".." run on the decoded text, so "%2e%2e" is refused just like "..".
 */
#include "net/web/http/path_clean.h"

#include <vector>

namespace tirn::web {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

SplitTarget SplitRequestTarget(std::string_view target) {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // For "%4" this is 0 + 2 >= 2, so no digit is read past the end; "%41" passes and gives 4 * 16
    // + 1 = 65, "A".
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]);
    int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::optional<std::string> CleanRequestPath(std::string_view rawPath) {
  if (rawPath.empty() || rawPath.front() != '/') return std::nullopt;
  std::optional<std::string> decoded = PercentDecode(rawPath);
  if (!decoded) return std::nullopt;
  const std::string& p = *decoded;
  if (p.find('\0') != std::string::npos || p.find('\\') != std::string::npos) return std::nullopt;

  std::string out;
  out.reserve(p.size());
  std::size_t start = 1;
  while (start <= p.size()) {
    std::size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    std::string_view seg(p.data() + start, slash - start);
    if (seg == "..") return std::nullopt;
    // Each kept segment brings its own leading slash, so "/a//./b" becomes "/a/b".
    if (!seg.empty() && seg != ".") {
      out.push_back('/');
      out.append(seg);
    }
    start = slash + 1;
  }
  // A folder request keeps its slash; so does a path whose last segment was "." ("/a/.").
  bool folder = p.back() == '/' || p.ends_with("/.");
  // One test for both cases adds a single slash: "/" and "/./" leave out empty and become "/".
  if (out.empty() || folder) out.push_back('/');
  return out;
}

std::string_view LastSegment(std::string_view cleanPath) {
  std::size_t slash = cleanPath.rfind('/');
  return slash == std::string_view::npos ? cleanPath : cleanPath.substr(slash + 1);
}

}  // namespace tirn::web
