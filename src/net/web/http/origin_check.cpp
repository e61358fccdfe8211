/*
 * Turns the host and origin settings into policies and checks request headers against them. Host
 * names from the settings and from requests pass through the same normalising step, so they can be
 * compared byte for byte; origins are split into scheme and authority and compared without regard
 * to case. Text that does not parse is refused, except that a policy admitting any host does not
 * look at it. The functions keep no state between calls.
 */
#include "net/web/http/origin_check.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <optional>

#include "util/strings.h"

namespace tirn::web {
namespace {

// Both views point into the text that was parsed and are valid only as long as it is.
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
  // A colon counts as the port's only after the closing bracket: "[::1]:8080" has one at index 5,
  // past the bracket at 4, while the last colon in "[::1]" belongs to the address.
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

// The name of a Host header or -hosts entry, lower case, without port, brackets or a final
// dot; nothing when it is no host name at all.
std::optional<std::string> hostName(std::string_view host) {
  // "Example.COM.:80" becomes "example.com", and "[::1]:8080" becomes "::1".
  host = TrimSpaces(host);
  std::string_view name = host;
  if (host.starts_with('[')) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
  } else if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    if (host.find(':', colon + 1) != std::string_view::npos) return std::nullopt;  // bare IPv6
    name = host.substr(0, colon);
    for (char c : host.substr(colon + 1)) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 127 || c == '/' || c == '@' || c == '\\') return std::nullopt;
    out.push_back(static_cast<char>(std::tolower(u)));
  }
  return out;
}

bool isLoopbackName(const std::string& name) {
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  boost::system::error_code ec;
  boost::asio::ip::address a = boost::asio::ip::make_address(name, ec);
  if (ec) return false;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  return a.is_loopback();
}

}  // namespace

HostPolicy MakeHostPolicy(std::string_view hostsOption, bool listensOnLoopback) {
  HostPolicy p;
  while (!hostsOption.empty()) {
    std::size_t comma = hostsOption.find(',');
    std::optional<std::string> name = hostName(hostsOption.substr(0, comma));
    hostsOption = comma == std::string_view::npos ? std::string_view() : hostsOption.substr(comma + 1);
    if (name) p.names.push_back(std::move(*name));
  }
  // Listed names take precedence over the loopback rule, so once there is a list, "localhost" is
  // answered only if it is on it.
  if (!p.names.empty()) {
    p.kind = HostPolicy::Kind::Listed;
  } else {
    p.kind = listensOnLoopback ? HostPolicy::Kind::Loopback : HostPolicy::Kind::Any;
  }
  return p;
}

bool HostAllowed(const HostPolicy& policy, std::string_view host) {
  if (policy.kind == HostPolicy::Kind::Any) return true;
  std::optional<std::string> name = hostName(host);
  if (!name) return false;
  if (policy.kind == HostPolicy::Kind::Loopback) return isLoopbackName(*name);
  return std::find(policy.names.begin(), policy.names.end(), *name) != policy.names.end();
}

OriginPolicy ParseOriginList(std::string_view list) {
  OriginPolicy p;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view item = TrimSpaces(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.ends_with('/')) item.remove_suffix(1);
    if (!item.empty()) p.allowed.emplace_back(item);
  }
  return p;
}

bool OriginAllowed(const OriginPolicy& policy, std::string_view origin, std::string_view host) {
  ParsedOrigin o;
  // Comes before the list is consulted, so even a "*" entry does not admit a missing or malformed
  // origin.
  if (!parseOrigin(TrimSpaces(origin), o)) return false;
  if (!host.empty() && EqualsIgnoringCase(o.authority, TrimSpaces(host))) return true;
  for (const std::string& entry : policy.allowed) {
    if (entry == "*") return true;
    if (entry.find("://") != std::string::npos) {
      ParsedOrigin e;
      if (parseOrigin(entry, e) && EqualsIgnoringCase(e.scheme, o.scheme) &&
          EqualsIgnoringCase(e.authority, o.authority)) {
        return true;
      }
    } else if (EqualsIgnoringCase(entry, o.authority)) {
      return true;
    }
  }
  return false;
}

}  // namespace tirn::web
