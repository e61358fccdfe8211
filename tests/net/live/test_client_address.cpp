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
  zoned.scope_id(2);
  struct Case {
    asio::ip::address address;
    unsigned short port;
    const char* want;
  };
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
  for (const char* bad : {"", "/8", "10.0.0.0/", "10.0.0.0/33", "::/129", "10.0.0.0/-1", "10.0.0.0/8/8", "10.0.0.0/ 8",
                          "host.example/32", "::ffff:10.0.0.0/95", "10.0.0.0/0008"}) {
    EXPECT_FALSE(ParseAddressRange(bad)) << bad;
  }
}

TEST(ClientAddress, TrustedProxyLists) {
  std::string error;
  std::optional<TrustedProxies> t = TrustedProxies::Parse(" 127.0.0.1/32 , ::1/128,10.0.0.0/8", error);
  ASSERT_TRUE(t) << error;
  EXPECT_TRUE(t->Contains(std::string_view("127.0.0.1")));
  EXPECT_TRUE(t->Contains(std::string_view("::1")));
  EXPECT_TRUE(t->Contains(std::string_view("10.2.3.4")));
  EXPECT_FALSE(t->Contains(std::string_view("127.0.0.2")));
  EXPECT_FALSE(t->Contains(std::string_view("")));
  EXPECT_FALSE(t->Contains(std::string_view("garbage")));

  for (const char* bad : {"", ",", "127.0.0.1/32,", "127.0.0.1/32,,::1", "localhost", "127.0.0.1/32 ::1/128"}) {
    error.clear();
    EXPECT_FALSE(TrustedProxies::Parse(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
}  // namespace tirn
