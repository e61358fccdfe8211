#pragma once
// A client's address as every per-address budget, the login limits and the log know it: one
// canonical text per host, whichever listener, socket family or proxy it came through. An
// IPv4 client seen by a dual-stack listener (::ffff:a.b.c.d) is "a.b.c.d"; IPv6 is in its
// shortest standard form, without brackets and without a zone ("fe80::1%eth0" is
// "fe80::1"). Also lists of networks, for the options that name who may do something: the
// proxies trusted to say who their clients are (-trustproxy) and who may read the metrics
// (-metrics).
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirn {

std::string CanonicalAddress(const boost::asio::ip::address& a);

// An address written as text: IPv4 dotted quad, IPv6 with or without brackets, with or
// without a zone ("%eth0", or "%25eth0" inside brackets as URLs write it). Nothing for
// anything else, a port included.
std::optional<boost::asio::ip::address> ParseClientAddress(std::string_view text);

// "a.b.c.d:port" or "[v6]:port", with the host in canonical form: for log lines.
std::string EndpointText(const boost::asio::ip::tcp::endpoint& ep);

// The canonical host of an EndpointText ("[::1]:80" gives "::1"); a text without a port is
// returned as it is ("unknown" stays "unknown").
std::string HostOfEndpointText(std::string_view text);

// One network in CIDR notation; a bare address is a network of that one host. An IPv4
// network written in its v4-mapped IPv6 form ("::ffff:10.0.0.0/104") is that IPv4 network.
struct AddressRange {
  boost::asio::ip::address network;  // with the bits beyond the prefix cleared
  unsigned prefix = 0;               // 0..32 for IPv4, 0..128 for IPv6
  bool Contains(const boost::asio::ip::address& a) const;
};

// Why a text is not a network.
enum class RangeFault {
  PrefixNotNumber,  // the part after "/" is not a decimal number of at most three digits
  NotAddress,       // the part before "/" is not an address (ParseClientAddress)
  PrefixTooLong,    // more bits than the address has (under 96 for a v4-mapped network)
};

// Spaces around the text are allowed. On failure `fault`, when given, says why.
std::optional<AddressRange> ParseAddressRange(std::string_view text, RangeFault* fault = nullptr);

// A list of networks: "CIDR[,CIDR...]" with spaces allowed around each item. An address
// (text or parsed) is in the list when one of its networks contains it; an IPv4 client seen
// through an IPv6 socket counts as IPv4.
class AddressRanges {
 public:
  // The item that is not a network, and why.
  struct Fault {
    std::string item;
    RangeFault why = RangeFault::NotAddress;
  };
  // With `emptyAllowed` a list of nothing but spaces is the empty list; without it, it is an
  // empty item that is not a network (as is any empty item between commas, always).
  static std::optional<AddressRanges> Parse(std::string_view list, bool emptyAllowed, Fault& fault);

  bool Contains(const boost::asio::ip::address& a) const;
  // A canonical (or any parseable) address text; false for text that is not an address.
  bool Contains(std::string_view address) const;
  bool empty() const { return ranges_.empty(); }

 private:
  std::vector<AddressRange> ranges_;
};

// The peers whose word on their clients' addresses is taken (-trustproxy): reverse proxies
// that put the client's address into X-Forwarded-For / Forwarded (web) or a PROXY protocol
// header (telnet). Empty: nobody's, and every peer is the client itself.
class TrustedProxies : public AddressRanges {
 public:
  // At least one network. Nothing (with `error` set) when an item is not an address or a
  // network.
  static std::optional<TrustedProxies> Parse(std::string_view list, std::string& error);
};

// The networks allowed to read the metrics (-metrics). An empty list is allowed and matches
// nobody. Nothing, with the reason in `error`, when an item is not a network.
std::optional<AddressRanges> ParseNetworks(std::string_view text, std::string& error);

}  // namespace tirn
