/*
 * Reduces client addresses to one plain form and matches them against lists of CIDR ranges. Text
 * enters through ParseClientAddress, which checks it strictly and ends in plainForm;
 * ParseAddressRange adds the prefix and clears the host bits, and AddressRanges::Parse collects
 * the items of a list. Contains puts the tested address through the same plainForm and mask, so
 * matching comes down to equality. TrustedProxies::Parse and ParseNetworks share that list parser
 * and differ in whether an empty list is accepted and in how they word a fault.
 */
#include "net/live/client_address.h"

#include <array>
#include <cstdint>

#include "util/strings.h"

namespace tirn {

namespace asio = boost::asio;

namespace {

// Maps ::ffff:a.b.c.d to a.b.c.d and drops an IPv6 zone, so that one host has one form.
asio::ip::address plainForm(const asio::ip::address& a) {
  if (!a.is_v6()) return a;
  asio::ip::address_v6 v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
  // The zone takes part in both equality and to_string, so leaving it would give one host several
  // forms and make range matches fail.
  if (v6.scope_id() != 0) v6.scope_id(0);
  return v6;
}

// One to three decimal digits, no sign: a prefix length, judged against the address later.
std::optional<unsigned> parseSmallNumber(std::string_view s) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// The leading `prefix` bits of `bytes`, the rest cleared.
template <std::size_t N>
std::array<unsigned char, N> masked(std::array<unsigned char, N> bytes, unsigned prefix) {
  for (std::size_t i = 0; i < N; ++i) {
    // How many of the prefix's bits fall in byte i: a prefix of 12 gives 8, then 4, then 0 for the
    // rest, so the masks are 0xFF, 0xF0 and 0x00.
    const unsigned bitsHere = prefix >= 8 * (i + 1) ? 8u : (prefix > 8 * i ? prefix - 8 * static_cast<unsigned>(i) : 0u);
    bytes[i] = static_cast<unsigned char>(bytes[i] & static_cast<unsigned char>(0xFF00u >> bitsHere));
  }
  return bytes;
}

}  // namespace

std::string CanonicalAddress(const asio::ip::address& a) { return plainForm(a).to_string(); }

// Peels off brackets and zone, checks the characters that remain, then lets a colon decide the
// family. The zone is checked but never reaches the address parser, so it has no effect on the
// result.
std::optional<asio::ip::address> ParseClientAddress(std::string_view text) {
  bool bracketed = false;
  if (!text.empty() && text.front() == '[') {
    // A port after the bracket, as in "[::1]:80", fails here because the last character is not
    // "]". "[]" passes and is refused below as empty text.
    if (text.size() < 2 || text.back() != ']') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    bracketed = true;
  }
  // Nothing but the characters of an address: no spaces, ports, or words that inet_pton's
  // relatives might read leniently.
  std::string_view zone;
  if (std::size_t pct = text.find('%'); pct != std::string_view::npos) {
    zone = text.substr(pct + 1);
    text = text.substr(0, pct);
    // "[fe80::1%25eth0]" has the zone "eth0". Without brackets "25" is part of the zone's own name
    // and stays. "[fe80::1%25]" is left with an empty zone and is refused.
    if (bracketed && zone.substr(0, 2) == "25") zone.remove_prefix(2);
    if (zone.empty()) return std::nullopt;
    for (char c : zone) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
      if (!ok) return std::nullopt;
    }
  }
  // 45 characters is the longest IPv6 text, six full groups followed by a dotted quad: 30 + 15.
  if (text.empty() || text.size() > 45) return std::nullopt;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    if (!ok) return std::nullopt;
  }
  const bool v6 = text.find(':') != std::string_view::npos;
  if ((bracketed || !zone.empty()) && !v6) return std::nullopt;
  boost::system::error_code ec;
  if (v6) {
    asio::ip::address_v6 a = asio::ip::make_address_v6(std::string(text), ec);
    if (ec) return std::nullopt;
    return plainForm(a);
  }
  asio::ip::address_v4 a = asio::ip::make_address_v4(std::string(text), ec);
  if (ec) return std::nullopt;
  return asio::ip::address(a);
}

std::string EndpointText(const asio::ip::tcp::endpoint& ep) {
  asio::ip::address a = plainForm(ep.address());
  std::string host = a.to_string();
  if (a.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

std::string HostOfEndpointText(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close != std::string_view::npos) return std::string(text.substr(1, close - 1));
  }
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || text.find(':') != colon) return std::string(text);
  return std::string(text.substr(0, colon));
}

bool AddressRange::Contains(const asio::ip::address& raw) const {
  asio::ip::address a = plainForm(raw);
  if (a.is_v4() != network.is_v4()) return false;
  if (a.is_v4()) return asio::ip::address_v4(masked(a.to_v4().to_bytes(), prefix)) == network.to_v4();
  return asio::ip::address_v6(masked(a.to_v6().to_bytes(), prefix)) == network.to_v6();
}

std::optional<AddressRange> ParseAddressRange(std::string_view text, RangeFault* fault) {
  auto fail = [fault](RangeFault why) -> std::optional<AddressRange> {
    if (fault) *fault = why;
    return std::nullopt;
  };
  text = TrimSpaces(text);
  std::string_view host = text;
  std::optional<unsigned> prefix;
  // The length is judged before the address: "ten/x" is a bad length.
  if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    host = text.substr(0, slash);
    prefix = parseSmallNumber(text.substr(slash + 1));
    if (!prefix) return fail(RangeFault::PrefixNotNumber);
  }
  std::optional<asio::ip::address> a = ParseClientAddress(host);
  if (!a) return fail(RangeFault::NotAddress);
  // An IPv4-mapped network written in IPv6 ("::ffff:10.0.0.0/104") was made IPv4 above;
  // its prefix counts the 96 bits in front too.
  const bool mappedV6 = a->is_v4() && host.find(':') != std::string_view::npos;
  unsigned bits = a->is_v4() ? 32 : 128;
  // A bare address covers one host. For a mapped one that is 128 in IPv6 terms, which the
  // subtraction below turns into 32; "/104" becomes 8.
  unsigned p = prefix.value_or(mappedV6 ? 128 : bits);
  if (mappedV6) {
    // Checked before subtracting, because p is unsigned and would wrap.
    if (p < 96) return fail(RangeFault::PrefixTooLong);
    p -= 96;
  }
  if (p > bits) return fail(RangeFault::PrefixTooLong);
  AddressRange r;
  r.prefix = p;
  if (a->is_v4()) {
    r.network = asio::ip::address_v4(masked(a->to_v4().to_bytes(), p));
  } else {
    r.network = asio::ip::address_v6(masked(a->to_v6().to_bytes(), p));
  }
  return r;
}

// Stops at the first bad item and returns no partial list. `fault` is filled in only on failure.
std::optional<AddressRanges> AddressRanges::Parse(std::string_view list, bool emptyAllowed, Fault& fault) {
  AddressRanges out;
  if (emptyAllowed && TrimSpaces(list).empty()) return out;
  while (true) {
    std::size_t comma = list.find(',');
    std::string_view item = TrimSpaces(list.substr(0, comma));
    // When emptyAllowed is false, blank text still makes one pass through the loop and fails here
    // as NotAddress, as does the blank item after a trailing comma.
    std::optional<AddressRange> r = ParseAddressRange(item, &fault.why);
    if (!r) {
      fault.item = std::string(item);
      return std::nullopt;
    }
    out.ranges_.push_back(*r);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

bool AddressRanges::Contains(const asio::ip::address& a) const {
  for (const AddressRange& r : ranges_) {
    if (r.Contains(a)) return true;
  }
  return false;
}

bool AddressRanges::Contains(std::string_view address) const {
  if (ranges_.empty()) return false;
  std::optional<asio::ip::address> a = ParseClientAddress(address);
  return a && Contains(*a);
}

std::optional<TrustedProxies> TrustedProxies::Parse(std::string_view list, std::string& error) {
  Fault fault;
  std::optional<AddressRanges> ranges = AddressRanges::Parse(list, /*emptyAllowed=*/false, fault);
  if (!ranges) {
    error = "\"" + fault.item + "\" is not an address or a network such as 10.0.0.0/8 or fd00::/8";
    return std::nullopt;
  }
  TrustedProxies t;
  // The shared parser returns the base type, so its ranges are moved into the base part of the new
  // object.
  static_cast<AddressRanges&>(t) = std::move(*ranges);
  return t;
}

// `error` is written only on failure; on success it keeps whatever the caller had in it.
std::optional<AddressRanges> ParseNetworks(std::string_view text, std::string& error) {
  AddressRanges::Fault fault;
  std::optional<AddressRanges> ranges = AddressRanges::Parse(text, /*emptyAllowed=*/true, fault);
  if (!ranges) {
    error = "\"" + fault.item + "\" is not a network: ";
    switch (fault.why) {
      case RangeFault::PrefixNotNumber: error += "the prefix length is not a number"; break;
      case RangeFault::NotAddress: error += "want an address with an optional /length, e.g. 10.0.0.0/8"; break;
      case RangeFault::PrefixTooLong: error += "the prefix length is more than the address has"; break;
    }
  }
  return ranges;
}

}  // namespace tirn
