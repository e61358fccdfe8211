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
