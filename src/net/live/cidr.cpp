/*
 * Parses a comma-separated list of networks and tests addresses against the result. List items and
 * tested addresses pass through the same parseAddress and networkOf, so a v4-mapped IPv6 address
 * is IPv4 on both sides before the families are compared. Bits beyond the prefix stay in the
 * stored bytes; InNetworks leaves them out when it compares.
 */
#include "net/live/cidr.h"

#include <boost/asio/ip/address.hpp>

#include "util/strings.h"

namespace tirn {

namespace {

namespace ip = boost::asio::ip;

// The address with a v4-mapped IPv6 form turned back into IPv4; nothing when it does not parse.
std::optional<ip::address> parseAddress(std::string_view text) {
  boost::system::error_code ec;
  ip::address a = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

Network networkOf(const ip::address& a) {
  Network n;
  n.v4 = a.is_v4();
  if (n.v4) {
    auto b = a.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), n.bytes.begin());
    n.prefix = 32;
  } else {
    auto b = a.to_v6().to_bytes();
    std::copy(b.begin(), b.end(), n.bytes.begin());
    n.prefix = 128;
  }
  return n;
}

}  // namespace

std::optional<std::vector<Network>> ParseNetworks(std::string_view text, std::string& error) {
  std::vector<Network> out;
  // Only a wholly blank list counts as empty; a blank item, as after a trailing comma, reaches
  // parseAddress and fails.
  if (TrimSpaces(text).empty()) return out;
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view item = TrimSpaces(text.substr(0, comma));
    std::string_view addr = item;
    std::optional<unsigned> prefix;
    if (std::size_t slash = item.find('/'); slash != std::string_view::npos) {
      addr = item.substr(0, slash);
      std::string_view bits = item.substr(slash + 1);
      unsigned n = 0;
      // Three digits at most keep n within 999, so it cannot overflow; the range is judged once
      // the family is known.
      bool digits = !bits.empty() && bits.size() <= 3;
      for (char c : bits) {
        if (c < '0' || c > '9') digits = false;
        if (digits) n = n * 10 + static_cast<unsigned>(c - '0');
      }
      if (!digits) {
        error = "\"" + std::string(item) + "\" is not a network: the prefix length is not a number";
        return std::nullopt;
      }
      prefix = n;
    }
    std::optional<ip::address> a = parseAddress(addr);
    if (!a) {
      error = "\"" + std::string(item) + "\" is not a network: want an address with an optional /length, e.g. 10.0.0.0/8";
      return std::nullopt;
    }
    Network n = networkOf(*a);
    if (prefix) {
      // A v4-mapped address keeps its length counted over the IPv4 part.
      const bool mapped = n.v4 && !ip::make_address(std::string(addr)).is_v4();
      unsigned bits = mapped ? (*prefix >= 96 ? *prefix - 96 : 1000) : *prefix;
      if (bits > n.prefix) {
        error = "\"" + std::string(item) + "\" is not a network: the prefix length is more than the address has";
        return std::nullopt;
      }
      n.prefix = bits;
    }
    out.push_back(n);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

bool InNetworks(const std::vector<Network>& networks, std::string_view address) {
  std::optional<ip::address> a = parseAddress(address);
  if (!a) return false;
  const Network x = networkOf(*a);
  for (const Network& n : networks) {
    if (n.v4 != x.v4) continue;
    unsigned bits = n.prefix;
    std::size_t i = 0;
    // A /20 compares two whole bytes and leaves i = 2 and bits = 4; the mask is then the low byte
    // of 0x0FF0, 0xF0.
    for (; bits >= 8; bits -= 8, ++i) {
      if (n.bytes[i] != x.bytes[i]) break;
    }
    if (bits >= 8) continue;  // a whole byte differed
    const std::uint8_t mask = static_cast<std::uint8_t>(0xFF00u >> bits);
    // Zero bits must be tested first: after a full /128 match i is 16, past the end of bytes.
    if (bits == 0 || (n.bytes[i] & mask) == (x.bytes[i] & mask)) return true;
  }
  return false;
}

}  // namespace tirn
