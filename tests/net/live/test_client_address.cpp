/*
 * Checks how client addresses are read, written in one canonical form, and matched against
 * networks and lists of networks. The canonical text ties the parts together: limits are kept per
 * host text, so one host must not appear under two spellings. The tests are tables whose rows
 * stand alone. The later ones run the lists of two options, which differ in whether an empty list
 * is allowed and in how they word a refusal.
 */
#include "net/live/client_address.h"

#include <gtest/gtest.h>

namespace tirn {
namespace {

namespace asio = boost::asio;

TEST(ClientAddress, OneCanonicalTextPerHost) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: not an address
  };
  // Brackets are accepted only around IPv6 and must be closed, and a port is never part of the
  // address. A zone needs a name, may not contain "/", and is refused on IPv4. Nothing is trimmed,
  // so a leading space makes the text invalid.
  const Case cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"::1", "::1"},
      {"[::1]", "::1"},
      {"::ffff:192.0.2.1", "192.0.2.1"},       // a dual-stack listener's view of an IPv4 client
      {"[::FFFF:192.0.2.1]", "192.0.2.1"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},  // shortest, lower case
      {"fe80::1%eth0", "fe80::1"},              // zones are not part of the host
      {"[fe80::1%25eth0]", "fe80::1"},          // as a URL writes the zone
      {"fe80::1%", nullptr},
      {"fe80::1%eth0/x", nullptr},
      {"192.0.2.1%eth0", nullptr},
      {"[192.0.2.1]", nullptr},
      {"192.0.2.1:80", nullptr},
      {"[::1]:80", nullptr},
      {"192.0.2", nullptr},
      {"192.0.2.256", nullptr},
      {" 192.0.2.1", nullptr},
      {"unknown", nullptr},
      {"", nullptr},
      {"[]", nullptr},
      {"[::1", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<asio::ip::address> a = ParseClientAddress(c.text);
    // A null want means the parse itself must fail; there is no address to compare after that.
    if (!c.want) {
      EXPECT_FALSE(a) << c.text;
      continue;
    }
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(CanonicalAddress(*a), c.want) << c.text;
  }
  // The same host through either family of listener has one text, so one budget.
  EXPECT_EQ(CanonicalAddress(asio::ip::make_address("::ffff:10.1.2.3")), CanonicalAddress(asio::ip::make_address("10.1.2.3")));
}

TEST(ClientAddress, EndpointTextAndItsHost) {
  using asio::ip::tcp;
  asio::ip::address_v6 zoned = asio::ip::make_address_v6("fe80::1");
  // With a scope id the address would print with a zone suffix; the last row shows that the
  // endpoint text leaves it out.
  zoned.scope_id(2);
  struct Case {
    asio::ip::address address;
    unsigned short port;
    const char* want;
  };
  // IPv6 hosts are put in brackets because their own colons would run into the one before the
  // port.
  const Case cases[] = {
      {asio::ip::make_address("10.0.0.1"), 2323, "10.0.0.1:2323"},
      {asio::ip::make_address("::ffff:10.0.0.1"), 2323, "10.0.0.1:2323"},  // v4-mapped is IPv4
      {asio::ip::make_address("::1"), 80, "[::1]:80"},
      {asio::ip::make_address("2001:DB8:0:0:0:0:0:7"), 65535, "[2001:db8::7]:65535"},
      {zoned, 22, "[fe80::1]:22"},
  };
  for (const Case& c : cases) {
    const tcp::endpoint ep(c.address, c.port);
    EXPECT_EQ(EndpointText(ep), c.want) << c.address.to_string();
    // The host of a connection's log text is the text its budgets are kept under.
    EXPECT_EQ(HostOfEndpointText(EndpointText(ep)), CanonicalAddress(c.address)) << c.want;
  }
  // Text without a port comes back unchanged, so a placeholder can pass through.
  EXPECT_EQ(HostOfEndpointText("unknown"), "unknown");
}

TEST(ClientAddress, NetworksContainTheirHostsOnly) {
  struct Case {
    const char* range;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"127.0.0.1/32", "127.0.0.1", true},
      {"127.0.0.1/32", "127.0.0.2", false},
      {"127.0.0.1/32", "::ffff:127.0.0.1", true},  // an IPv4 network holds its mapped form
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.0", false},
      {"10.1.2.3/8", "10.9.9.9", true},  // host bits beyond the prefix are ignored
      {"192.168.0.0/17", "192.168.127.255", true},
      {"192.168.0.0/17", "192.168.128.0", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "::1", false},  // families never mix
      {"::1/128", "::1", true},
      {"::1", "::1", true},  // a bare address is its own network
      {"::1/128", "127.0.0.1", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"fe80::/10", "fe80::1%eth0", true},
      {"::ffff:10.0.0.0/104", "10.3.2.1", true},
      {"::ffff:10.0.0.0/104", "11.0.0.1", false},
  };
  for (const Case& c : cases) {
    std::optional<AddressRange> r = ParseAddressRange(c.range);
    ASSERT_TRUE(r) << c.range;
    std::optional<asio::ip::address> a = ParseClientAddress(c.address);
    ASSERT_TRUE(a) << c.address;
    EXPECT_EQ(r->Contains(*a), c.inside) << c.range << " / " << c.address;
  }
  // The length must be plain digits within the address size, without sign, space or padding zeros.
  // A mapped network shorter than 96 bits is refused, since it would reach beyond the IPv4
  // addresses.
  for (const char* bad : {"", "/8", "10.0.0.0/", "10.0.0.0/33", "::/129", "10.0.0.0/-1", "10.0.0.0/8/8", "10.0.0.0/ 8",
                          "host.example/32", "::ffff:10.0.0.0/95", "10.0.0.0/0008"}) {
    EXPECT_FALSE(ParseAddressRange(bad)) << bad;
  }
}

TEST(ClientAddress, TrustedProxyLists) {
  std::string error;
  // Spaces around an item are dropped, so lists may be written with or without them.
  std::optional<TrustedProxies> t = TrustedProxies::Parse(" 127.0.0.1/32 , ::1/128,10.0.0.0/8", error);
  ASSERT_TRUE(t) << error;
  EXPECT_TRUE(t->Contains(std::string_view("127.0.0.1")));
  EXPECT_TRUE(t->Contains(std::string_view("::1")));
  EXPECT_TRUE(t->Contains(std::string_view("10.2.3.4")));
  EXPECT_FALSE(t->Contains(std::string_view("127.0.0.2")));
  EXPECT_FALSE(t->Contains(std::string_view("")));
  // Text that cannot be parsed belongs to no network; the lookup answers no instead of failing.
  EXPECT_FALSE(t->Contains(std::string_view("garbage")));

  // Unlike the metrics list, this one may not be empty. Items are separated by commas only, so two
  // networks with a space between them are one bad item.
  for (const char* bad : {"", ",", "127.0.0.1/32,", "127.0.0.1/32,,::1", "localhost", "127.0.0.1/32 ::1/128"}) {
    // Cleared each round so that a reason left from the previous row cannot satisfy the check
    // below.
    error.clear();
    EXPECT_FALSE(TrustedProxies::Parse(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// The -metrics list: like -trustproxy, but an empty list is allowed.
TEST(Networks, MatchAsTable) {
  struct Case {
    std::string list;
    std::string address;
    bool in;
  };
  const Case cases[] = {
      {"127.0.0.0/8,::1/128", "127.0.0.1", true},
      {"127.0.0.0/8,::1/128", "127.255.3.4", true},
      {"127.0.0.0/8,::1/128", "::1", true},
      {"127.0.0.0/8,::1/128", "::ffff:127.0.0.1", true},  // IPv4 through an IPv6 socket
      {"127.0.0.0/8,::1/128", "128.0.0.1", false},
      {"127.0.0.0/8,::1/128", "::2", false},
      {"10.0.0.0/8", "10.200.1.1", true},
      {"10.1.2.3", "10.1.2.3", true},  // an address alone is itself
      {"10.1.2.3", "10.1.2.4", false},
      {"192.168.0.0/23", "192.168.1.255", true},  // a prefix inside a byte
      {"192.168.0.0/23", "192.168.2.0", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "::1", false},  // families never mix
      {"::/0", "2001:db8::1", true},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"::ffff:10.0.0.0/104", "10.9.9.9", true},  // a v4-mapped network is an IPv4 one
      {" 10.0.0.0/8 , 172.16.0.0/12 ", "172.31.0.1", true},
      {"", "127.0.0.1", false},  // nobody
      {"10.0.0.0/8", "not an address", false},
      {"10.0.0.0/8", "", false},
  };
  for (const Case& c : cases) {
    std::string err;
    auto list = ParseNetworks(c.list, err);
    ASSERT_TRUE(list) << c.list << ": " << err;
    EXPECT_EQ(list->Contains(std::string_view(c.address)), c.in) << c.list << " / " << c.address;
  }
}

TEST(Networks, ListsThatAreNotNetworksSayWhy) {
  for (std::string bad : {"10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/-1", "ten/8", "10.0.0.0/8,,",
                          "10.0.0.0/8,", "::ffff:10.0.0.0/95", "localhost"}) {
    std::string err;
    EXPECT_FALSE(ParseNetworks(bad, err)) << bad;
    EXPECT_NE(err.find("is not a network"), std::string::npos) << bad << ": " << err;
  }
}

// Both lists share one parser; each option words its own reasons, naming the item.
TEST(Networks, EachOptionGivesItsOwnReason) {
  struct Case {
    std::string list;
    std::string metricsReason;
  };
  // The first row shows that the reason names the failing item, without its leading space, and not
  // the whole list. "ten/x" is wrong on both sides of the slash and reports the length, so the
  // length is looked at before the address.
  const Case cases[] = {
      {"10.0.0.0/8, 10.0.0.0/x", "\"10.0.0.0/x\" is not a network: the prefix length is not a number"},
      {"ten/x", "\"ten/x\" is not a network: the prefix length is not a number"},
      {"ten/8", "\"ten/8\" is not a network: want an address with an optional /length, e.g. 10.0.0.0/8"},
      {"10.0.0.0/33", "\"10.0.0.0/33\" is not a network: the prefix length is more than the address has"},
      {"::ffff:10.0.0.0/95",
       "\"::ffff:10.0.0.0/95\" is not a network: the prefix length is more than the address has"},
  };
  for (const Case& c : cases) {
    std::string metricsError, proxyError;
    EXPECT_FALSE(ParseNetworks(c.list, metricsError)) << c.list;
    EXPECT_EQ(metricsError, c.metricsReason);
    EXPECT_FALSE(TrustedProxies::Parse(c.list, proxyError)) << c.list;
    // Cuts the quoted item out of the expected metrics text; for "ten/8" that is the name with its
    // quotes. Both options must therefore blame the same item, though only one says what is wrong
    // with it.
    const std::string item = c.metricsReason.substr(0, c.metricsReason.find(" is not"));
    EXPECT_EQ(proxyError, item + " is not an address or a network such as 10.0.0.0/8 or fd00::/8");
  }
}

}  // namespace
}  // namespace tirn
