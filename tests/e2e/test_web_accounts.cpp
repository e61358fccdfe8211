// Player accounts on the WebSocket of the real program: the lobby says accounts are on, a
// name's first join registers it, later joins need its password, and the refusals close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;

json parse(const WsMessage& m) { return json::parse(m.text(), nullptr, false); }

class WebAccounts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Ready()) << server.Log(); }
  std::string accountFile() const { return server.dir().file("accounts.json"); }

  // Opens a lobby connection and sends a join; returns the answer.
  WsMessage join(WsClient& c, const std::string& name, const std::optional<std::string>& password) {
    EXPECT_EQ(c.Connect(server.port()), 101u);
    json list = parse(c.Read());
    EXPECT_EQ(list["type"], "games");
    EXPECT_EQ(list["accounts"], true);
    json msg = {{"type", "join"}, {"name", name}};
    if (password) msg["password"] = *password;
    EXPECT_TRUE(c.Send(msg.dump()));
    return c.Read(30000);
  }

  // A join that must be refused with this message and then closed.
  void expectRefused(const std::string& name, const std::optional<std::string>& password, const std::string& why) {
    WsClient c;
    WsMessage m = join(c, name, password);
    ASSERT_TRUE(m.ok) << name << "\n" << server.Log();
    EXPECT_EQ(parse(m), json({{"type", "error"}, {"message", why}})) << name;
    EXPECT_TRUE(c.WaitClosed()) << name;
  }

  // A join that plays; saved and closed again so the name is free.
  void expectPlays(const std::string& name, const std::string& password) {
    WsClient c;
    WsMessage m = join(c, name, password);
    ASSERT_TRUE(m.ok) << name << "\n" << server.Log();
    EXPECT_TRUE(m.binary) << m.text();
    EXPECT_EQ(parse(m)["type"], "frame");
    c.Send(R"({"type":"save"})");
    EXPECT_TRUE(c.WaitClosed());
  }

  TempDir files;
  WebServerRun server{{"-accounts", files.file("accounts.json")}};
};

TEST_F(WebAccounts, RegisterLogInAndRefuseWrongPasswords) {
  std::string path = files.file("accounts.json");
  expectPlays("Alice", "open sesame");
  expectPlays("alice", "open sesame");
  expectRefused("ALICE", "open sesame!", "wrong password");
  expectRefused("alice", std::nullopt, "wrong password");

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = readFile(path);
  EXPECT_EQ(text.find("sesame"), std::string::npos);
  EXPECT_EQ(server.Log().find("sesame"), std::string::npos);
  json doc = json::parse(text);
  ASSERT_TRUE(doc.contains("alice")) << text;
  EXPECT_EQ(doc.size(), 1u);

  // Registering needs a password and a name of its own.
  expectRefused("bob", std::nullopt, "a password must be 1 to 128 bytes");
  expectRefused("bob", std::string(129, 'p'), "a password must be 1 to 128 bytes");
  expectRefused("", "pw", "that name cannot be registered; choose another");
  expectRefused("\xc3\xa9\xc3\xa9", "pw", "that name cannot be registered; choose another");
  expectRefused("Watch", "pw", "that name cannot be registered; choose another");
  expectRefused("the-crypt", "pw", "that name cannot be registered; choose another");
}

TEST_F(WebAccounts, FailuresLockTheAddressOutOfTheNameAndThenOutOfEveryName) {
  expectPlays("carol", "right");
  expectPlays("dave", "right");
  for (int i = 0; i < 5; ++i) expectRefused("carol", "wrong", "wrong password");
  expectRefused("carol", "right", "too many failed logins; try again in a few minutes");
  // Five failures on one name leave the address free to try others, up to ten in all.
  for (int i = 0; i < 5; ++i) expectRefused("dave", "wrong", "wrong password");
  expectRefused("erin", "any", "too many failed logins; try again in a few minutes");
}

TEST(WebAccountsStart, ADamagedAccountFileStopsTheServerNamingIt) {
  TempDir dir;
  std::string path = dir.file("accounts.json");
  { std::ofstream(path) << "{\"alice\": 7}"; }
  Program p({"-webserve", "127.0.0.1:" + std::to_string(freePort()), "-savedir", dir.file("saves"), "-accounts", path},
            "/dev/null", dir.file("log"));
  EXPECT_EQ(p.Wait(20s), 2);  // as every unusable file the command line names
  EXPECT_NE(p.Err().find("account file " + path), std::string::npos) << p.Err();
}

}  // namespace
