#include "net/live/connection_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace tirn {
namespace {

TEST(ConnectionGate, CapsEachAddressAndTheTotalAndGivesPlacesBack) {
  auto gate = std::make_shared<ConnectionGate>(ConnectionLimits{.total = 3, .perAddress = 2});
  std::vector<std::unique_ptr<ConnectionGate::Pass>> held;
  auto admit = [&](const std::string& addr) {
    ConnectionGate::Admission a = gate->Admit(addr);
    if (a.pass) held.push_back(std::move(a.pass));
    return a.refusal;
  };
  EXPECT_EQ(admit("10.0.0.1"), nullptr);
  EXPECT_EQ(admit("10.0.0.1"), nullptr);
  EXPECT_STREQ(admit("10.0.0.1"), kTooManyFromAddressMessage);
  EXPECT_EQ(admit("10.0.0.2"), nullptr);
  EXPECT_STREQ(admit("10.0.0.3"), kServerFullMessage) << "a fresh address is refused once the server is full";
  EXPECT_EQ(gate->Open(), 3u);

  held.erase(held.begin());  // one of 10.0.0.1's connections ends
  EXPECT_EQ(gate->Open(), 2u);
  EXPECT_EQ(admit("10.0.0.1"), nullptr);
  held.clear();
  EXPECT_EQ(gate->Open(), 0u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(admit("10.0.0.3"), nullptr);
}

TEST(ConnectionGate, APassOutlivingItsCreatorStillReturnsItsPlace) {
  std::unique_ptr<ConnectionGate::Pass> pass;
  std::weak_ptr<ConnectionGate> weak;
  {
    auto gate = std::make_shared<ConnectionGate>(ConnectionLimits{.total = 1, .perAddress = 1});
    weak = gate;
    pass = gate->Admit("").pass;
    ASSERT_TRUE(pass);
  }
  ASSERT_FALSE(weak.expired()) << "the pass keeps its gate alive";
  EXPECT_EQ(weak.lock()->Open(), 1u);
  pass.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tirn

namespace tirn {
namespace {

// A trusted proxy's connections are not counted against the proxy's address: each one counts
// against its client's once the proxy has named it, and a client at its limit is refused
// whichever proxy it comes through.
TEST(ConnectionGate, ProxiedConnectionsCountAgainstTheirClients) {
  std::string error;
  auto proxies = std::make_shared<const TrustedProxies>(*TrustedProxies::Parse("127.0.0.1/32", error));
  auto gate = std::make_shared<ConnectionGate>(ConnectionLimits{.total = 10, .perAddress = 2}, proxies);
  std::vector<std::unique_ptr<ConnectionGate::Pass>> held;
  for (int i = 0; i < 5; ++i) {
    ConnectionGate::Admission a = gate->Admit("127.0.0.1");
    ASSERT_TRUE(a.pass) << "connection " << i << " from the proxy";
    held.push_back(std::move(a.pass));
  }
  EXPECT_EQ(held[0]->Readdress("192.0.2.1"), nullptr);
  EXPECT_EQ(held[1]->Readdress("192.0.2.1"), nullptr);
  EXPECT_STREQ(held[2]->Readdress("192.0.2.1"), kTooManyFromAddressMessage);
  EXPECT_EQ(held[2]->Readdress("192.0.2.2"), nullptr);
  // Readdressing to its own client again changes nothing; moving gives the old place back.
  EXPECT_EQ(held[0]->Readdress("192.0.2.1"), nullptr);
  EXPECT_EQ(held[0]->Readdress("192.0.2.2"), nullptr);
  EXPECT_EQ(held[3]->Readdress("192.0.2.1"), nullptr);
  EXPECT_STREQ(held[4]->Readdress("192.0.2.2"), kTooManyFromAddressMessage);

  // A client that connects straight to the server shares its budget with its proxied connections.
  EXPECT_STREQ(gate->Admit("192.0.2.2").refusal, kTooManyFromAddressMessage);
  EXPECT_EQ(gate->Open(), 5u);
  held.clear();
  EXPECT_EQ(gate->Open(), 0u);
  for (int i = 0; i < 2; ++i) {
    ConnectionGate::Admission a = gate->Admit("192.0.2.1");
    ASSERT_TRUE(a.pass) << "every place was given back";
    held.push_back(std::move(a.pass));
  }
  EXPECT_STREQ(gate->Admit("192.0.2.1").refusal, kTooManyFromAddressMessage);
}

}  // namespace
}  // namespace tirn
