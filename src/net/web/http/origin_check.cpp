#include "net/web/http/origin_check.h"

#include <strings.h>

namespace tirn::web {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalsFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct ParsedOrigin {
  std::string_view scheme;
  std::string_view authority;  // host[:port] as written
};

bool isSchemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// "scheme://authority" with an optional trailing "/"; nothing else (no path, user, query).
bool parseOrigin(std::string_view origin, ParsedOrigin& out) {
  std::size_t sep = origin.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  for (std::size_t i = 0; i < sep; ++i) {
    if (!isSchemeChar(origin[i], i == 0)) return false;
  }
  std::string_view authority = origin.substr(sep + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  if (authority.empty()) return false;
  for (char c : authority) {
    auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 127 || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
  }
  // The port, when there is one, is digits only.
  std::size_t close = authority.rfind(']');
  std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    if (authority.front() != '[' && authority.find(':') != colon) return false;  // bare IPv6
    for (char c : authority.substr(colon + 1)) {
      if (c < '0' || c > '9') return false;
    }
  }
  out = {origin.substr(0, sep), authority};
  return true;
}

}  // namespace

OriginPolicy ParseOriginList(std::string_view list) {
  OriginPolicy p;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.ends_with('/')) item.remove_suffix(1);
    if (!item.empty()) p.allowed.emplace_back(item);
  }
  return p;
}

bool OriginAllowed(const OriginPolicy& policy, std::string_view origin, std::string_view host) {
  ParsedOrigin o;
  if (!parseOrigin(trim(origin), o)) return false;
  if (!host.empty() && equalsFold(o.authority, trim(host))) return true;
  for (const std::string& entry : policy.allowed) {
    if (entry == "*") return true;
    if (entry.find("://") != std::string::npos) {
      ParsedOrigin e;
      if (parseOrigin(entry, e) && equalsFold(e.scheme, o.scheme) && equalsFold(e.authority, o.authority)) {
        return true;
      }
    } else if (equalsFold(entry, o.authority)) {
      return true;
    }
  }
  return false;
}

}  // namespace tirn::web
