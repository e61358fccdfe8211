/*
 * Finds the client's address by walking the proxy chain from the nearest hop outwards.
 * ForwardedClient flattens the header lines into one list of hops in their written order, then
 * reads it from the back, parsing each hop and stopping at the first address that is not trusted.
 * Splitting respects quotes because a Forwarded value may hold commas or semicolons inside them.
 */
#include "net/web/http/forwarded.h"

#include <optional>

#include "util/strings.h"

namespace tirn::web {

namespace asio = boost::asio;

namespace {

// Only the shape of a port is checked, to tell an address with a port from other text; the number
// itself is dropped.
bool allDigits(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One hop: an address, optionally with a port ("192.0.2.1:4711", "[2001:db8::1]:4711").
std::optional<asio::ip::address> parseHop(std::string_view hop) {
  hop = TrimSpaces(hop);
  // The whole hop is tried first, so a bare IPv6 address is not mistaken for a host and port at
  // one of its colons.
  if (std::optional<asio::ip::address> a = ParseClientAddress(hop)) return a;
  if (!hop.empty() && hop.front() == '[') {
    std::size_t close = hop.find(']');
    if (close == std::string_view::npos || close + 1 >= hop.size() || hop[close + 1] != ':') return std::nullopt;
    if (!allDigits(hop.substr(close + 2))) return std::nullopt;
    return ParseClientAddress(hop.substr(0, close + 1));
  }
  std::size_t colon = hop.find(':');
  // Exactly one colon is required here: more would be IPv6, which needs brackets to carry a port.
  if (colon == std::string_view::npos || hop.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  if (!allDigits(hop.substr(colon + 1))) return std::nullopt;
  std::optional<asio::ip::address> a = ParseClientAddress(hop.substr(0, colon));
  if (a && !a->is_v4()) return std::nullopt;
  return a;
}

// Splits at `sep` outside double quotes (a backslash inside quotes escapes the next byte).
std::vector<std::string_view> splitOutsideQuotes(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (quoted && s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(s.substr(start));
  return out;
}

// The "for" value of one Forwarded element, unquoted; "" when it has none.
std::string forValue(std::string_view element) {
  for (std::string_view pair : splitOutsideQuotes(element, ';')) {
    pair = TrimSpaces(pair);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || !EqualsIgnoringCase(TrimSpaces(pair.substr(0, eq)), "for")) continue;
    std::string_view v = TrimSpaces(pair.substr(eq + 1));
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // The bound keeps a backslash just before the closing quote from skipping onto that quote;
      // it is then copied as it stands.
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return {};
}

}  // namespace

std::string ForwardedClient(const asio::ip::address& peer, const TrustedProxies& trusted,
                            const std::vector<std::string_view>& xForwardedFor,
                            const std::vector<std::string_view>& forwarded) {
  if (!trusted.Contains(peer)) return CanonicalAddress(peer);
  std::vector<std::string> hops;
  if (!xForwardedFor.empty()) {
    for (std::string_view line : xForwardedFor) {
      for (std::string_view hop : splitOutsideQuotes(line, ',')) hops.emplace_back(TrimSpaces(hop));
    }
  } else {
    for (std::string_view line : forwarded) {
      // An element without "for" still adds an empty hop, which ends the walk instead of being
      // passed over.
      for (std::string_view element : splitOutsideQuotes(line, ',')) hops.push_back(forValue(element));
    }
  }
  asio::ip::address client = peer;
  // With "a, b, p1" from trusted peer p2, where p1 is trusted and b is not, the client becomes p1,
  // then b, and the walk stops; a is never read.
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    std::optional<asio::ip::address> hop = parseHop(*it);
    if (!hop) break;  // the trusted hop that wrote it is as far as the chain can be followed
    client = *hop;
    if (!trusted.Contains(client)) break;
  }
  return CanonicalAddress(client);
}

}  // namespace tirn::web
