#include "net/live/connection_gate.h"

#include <gtest/gtest.h>

#include <thread>

#include <string>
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

// The log lines of the text that contain `needle`.
std::vector<std::string> linesWith(const std::string& log, const std::string& needle) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (line.find(needle) != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(RefusalLog, LogsAnAddressOnceAMinuteWithTheCountOfTheRest) {
  using namespace std::chrono_literals;
  auto t0 = RefusalLog::Clock::now();
  ::testing::internal::CaptureStderr();
  {
    RefusalLog log("web connection", 1min, /*flushByItself=*/false);
    for (int i = 0; i < 1000; ++i) log.Note("10.0.0.1", kTooManyFromAddressMessage, t0 + i * 10ms);
    for (int i = 0; i < 10; ++i) log.Note("10.0.0.2", kServerFullMessage, t0 + 1s);
    log.Flush(t0 + 59s);  // nothing is due yet
    log.Note("", kServerFullMessage, t0 + 59s);
    log.Flush(t0 + 61s);
    log.Note("10.0.0.1", kTooManyFromAddressMessage, t0 + 70s);  // the flood goes on: counted only
    log.Flush(t0 + 121s);
    log.Flush(t0 + 200s);  // a quiet minute: the address is forgotten
    log.Note("10.0.0.1", kServerFullMessage, t0 + 201s);
    log.Note("10.0.0.1", kServerFullMessage, t0 + 202s);
  }  // what is still counted is logged at the end
  std::string text = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> all = linesWith(text, "refused");
  ASSERT_EQ(all.size(), 8u) << text;
  const std::vector<std::string> want = {
      "refused a web connection from 10.0.0.1: Too many connections from your address; close some and try again.",
      "refused a web connection from 10.0.0.2: The server is full; please try again later.",
      "refused a web connection from a local client: The server is full; please try again later.",
      "refused 999 more web connections from 10.0.0.1 in the last minute: Too many connections from your address; "
      "close some and try again.",
      "refused 9 more web connections from 10.0.0.2 in the last minute: The server is full; please try again later.",
      "refused 1 more web connections from 10.0.0.1 in the last minute: Too many connections from your address; "
      "close some and try again.",
      "refused a web connection from 10.0.0.1: The server is full; please try again later.",
      "refused 1 more web connections from 10.0.0.1: The server is full; please try again later.",
  };
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(endsWith(all[i], want[i])) << all[i];
}

TEST(RefusalLog, ACountIsLoggedWhenItsPeriodEndsWithoutAnotherRefusal) {
  using namespace std::chrono_literals;
  RefusalLog log("connection", 200ms);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) log.Note("10.0.0.9", kServerFullMessage);
  std::this_thread::sleep_for(1s);
  std::string text = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> all = linesWith(text, "refused");
  ASSERT_EQ(all.size(), 2u) << text;
  EXPECT_NE(all[1].find("refused 49 more connections from 10.0.0.9"), std::string::npos) << all[1];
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
  auto gate = std::make_shared<ConnectionGate>(ConnectionLimits{.total = 10, .perAddress = 2}, std::nullopt, proxies);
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
