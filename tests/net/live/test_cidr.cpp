/*
 * Checks that a comma-separated list of networks is parsed and matched against an address given as
 * text, and that a bad list is refused with a reason. Each row parses its own list, so rows do not
 * affect one another.
 */
#include "net/live/cidr.h"

#include <gtest/gtest.h>

namespace tirn {
namespace {

TEST(Networks, MatchAsTable) {
  struct Case {
    std::string list;
    std::string address;
    bool in;
  };
  // The /23 rows split the third byte: its top seven bits are fixed, so 192.168.0 and 192.168.1
  // are inside and 192.168.2 is not. An empty list parses but matches nobody, and text that is no
  // address is simply not in the list.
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
    EXPECT_EQ(InNetworks(*list, c.address), c.in) << c.list << " / " << c.address;
  }
}

TEST(Networks, ListsThatAreNotNetworksSayWhy) {
  // One bad item spoils the whole list, even after a good one, and an empty item left by a stray
  // comma counts as bad.
  for (std::string bad : {"10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/-1", "ten/8", "10.0.0.0/8,,",
                          "10.0.0.0/8,", "::ffff:10.0.0.0/95", "localhost"}) {
    std::string err;
    EXPECT_FALSE(ParseNetworks(bad, err)) << bad;
    EXPECT_NE(err.find("is not a network"), std::string::npos) << bad << ": " << err;
  }
}

}  // namespace
}  // namespace tirn
