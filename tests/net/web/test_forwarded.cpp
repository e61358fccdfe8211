#include "net/web/http/forwarded.h"

#include <gtest/gtest.h>

namespace tirn::web {
namespace {

namespace asio = boost::asio;

TEST(ForwardedClient, TheRightMostUntrustedHopIsTheClient) {
  std::string error;
  const TrustedProxies trusted = *TrustedProxies::Parse("127.0.0.1/32,10.0.0.0/8,::1/128", error);
  struct Case {
    const char* peer;
    std::vector<std::string_view> xff;
    std::vector<std::string_view> fwd;
    const char* want;
  };
  const Case cases[] = {
      // An untrusted peer is the client, whatever it claims.
      {"198.51.100.7", {"203.0.113.1"}, {}, "198.51.100.7"},
      {"198.51.100.7", {}, {"for=203.0.113.1"}, "198.51.100.7"},
      {"::ffff:198.51.100.7", {"203.0.113.1"}, {}, "198.51.100.7"},
      // The proxy's own requests (health checks) carry no hop: the proxy is the client.
      {"127.0.0.1", {}, {}, "127.0.0.1"},
      {"::ffff:127.0.0.1", {}, {}, "127.0.0.1"},
      {"127.0.0.1", {"203.0.113.1"}, {}, "203.0.113.1"},
      {"::1", {"2001:db8::5"}, {}, "2001:db8::5"},
      // What the client sent itself sits to the left of what the proxies appended.
      {"127.0.0.1", {"1.1.1.1, 203.0.113.1"}, {}, "203.0.113.1"},
      {"127.0.0.1", {"1.1.1.1, 203.0.113.1, 10.0.0.5"}, {}, "203.0.113.1"},
      {"127.0.0.1", {"1.1.1.1", "203.0.113.1,10.0.0.5"}, {}, "203.0.113.1"},  // header lines in order
      {"127.0.0.1", {"10.0.0.9, 10.0.0.5"}, {}, "10.0.0.9"},  // proxies only: the farthest one
      // Canonical forms, ports, zones.
      {"127.0.0.1", {"::FFFF:203.0.113.1"}, {}, "203.0.113.1"},
      {"127.0.0.1", {"203.0.113.1:4711"}, {}, "203.0.113.1"},
      {"127.0.0.1", {"[2001:DB8::1]:4711"}, {}, "2001:db8::1"},
      {"127.0.0.1", {"[2001:db8::1]"}, {}, "2001:db8::1"},
      {"127.0.0.1", {"fe80::1%eth0"}, {}, "fe80::1"},
      // A hop that is not an address ends the walk at the trusted hop that wrote it.
      {"127.0.0.1", {"203.0.113.1, unknown"}, {}, "127.0.0.1"},
      {"127.0.0.1", {"203.0.113.1, garbage, 10.0.0.5"}, {}, "10.0.0.5"},
      {"127.0.0.1", {""}, {}, "127.0.0.1"},
      {"127.0.0.1", {"203.0.113.1,"}, {}, "127.0.0.1"},
      {"127.0.0.1", {"203.0.113.1 198.51.100.2"}, {}, "127.0.0.1"},
      {"127.0.0.1", {"2001:db8::1:4711"}, {}, "2001:db8::1:4711"},  // an IPv6 address, not one with a port
      {"127.0.0.1", {"203.0.113.1:http"}, {}, "127.0.0.1"},
      {"127.0.0.1", {"[2001:db8::1]:"}, {}, "127.0.0.1"},
      {"127.0.0.1", {"203.0.113.1%eth0"}, {}, "127.0.0.1"},
      // Forwarded, read only when there is no X-Forwarded-For.
      {"127.0.0.1", {}, {"for=203.0.113.1;proto=https;by=127.0.0.1"}, "203.0.113.1"},
      {"127.0.0.1", {}, {"for=1.1.1.1, FOR=203.0.113.1"}, "203.0.113.1"},
      {"127.0.0.1", {}, {"for=\"[2001:db8:cafe::17]:4711\""}, "2001:db8:cafe::17"},
      {"127.0.0.1", {}, {"for=\"1.1.1.1, 2.2.2.2\";proto=http, for=203.0.113.1"}, "203.0.113.1"},  // a comma inside quotes
      {"127.0.0.1", {}, {"for=\"1.1.1.1\\\"\""}, "127.0.0.1"},
      {"127.0.0.1", {}, {"proto=https"}, "127.0.0.1"},
      {"127.0.0.1", {}, {"for=unknown"}, "127.0.0.1"},
      {"127.0.0.1", {}, {"for=_hidden, for=203.0.113.1"}, "203.0.113.1"},
      {"127.0.0.1", {"198.51.100.9"}, {"for=203.0.113.1"}, "198.51.100.9"},
  };
  for (const Case& c : cases) {
    std::string got = ForwardedClient(asio::ip::make_address(c.peer), trusted, c.xff, c.fwd);
    EXPECT_EQ(got, c.want) << "peer " << c.peer << ", X-Forwarded-For " << testing::PrintToString(c.xff)
                           << ", Forwarded " << testing::PrintToString(c.fwd);
  }
}

TEST(ForwardedClient, NobodyTrustedMeansNoHeaderIsRead) {
  std::string error;
  const TrustedProxies none;
  EXPECT_EQ(ForwardedClient(asio::ip::make_address("127.0.0.1"), none, {"203.0.113.1"}, {"for=203.0.113.2"}), "127.0.0.1");
}

}  // namespace
}  // namespace tirn::web
