// One process serving telnet and the web: telnet spectators of browser games and of the
// demonstration game, the demonstration name kept for the bot, and the log lines of browser
// players and spectators.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "e2e/raw_client.h"
#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

json parse(const WsMessage& m) { return json::parse(m.ok ? m.text() : "", nullptr, false); }

// A browser player: connected, joined, frame 0 read.
struct WebPlayer {
  WebPlayer(int port, const std::string& name) {
    EXPECT_EQ(ws.Connect(port), 101u);
    EXPECT_TRUE(ws.Read().ok);  // the game list
    ws.Send(json{{"type", "join"}, {"name", name}}.dump());
    first = ws.Read();
  }
  // One key; true when its frame came back.
  bool Key(const std::string& keys) {
    ws.Send(json{{"type", "key"}, {"keys", keys}}.dump());
    WsMessage m = ws.Read();
    return m.ok && m.binary;
  }
  WsClient ws;
  WsMessage first;
};

// A telnet spectator: types "watch" at the name prompt and picks the game named `name`.
struct TelnetWatcher {
  bool Watch(int port, const std::string& name, int receiveBuffer = 0) {
    if (!c.Connect(port, nullptr, receiveBuffer) || !c.WaitFor("adventurer: ")) return false;
    c.Send("watch\r\n");
    if (!c.WaitFor("Pick a letter to watch: ")) return false;
    const std::size_t at = c.Got().find(") " + name + " --");
    if (at == std::string::npos || at == 0) return false;
    c.Send(std::string(1, c.Got()[at - 1]));
    if (!c.WaitFor("(press q to stop watching)")) return false;
    watching = c.Got().find("(press q to stop watching)");
    return true;
  }
  // True when a main screen (its status line) arrives after byte `from` within the time.
  bool ScreenSince(std::size_t from, std::chrono::milliseconds limit) { return c.WaitFor("XP: ", limit, from); }
  std::size_t Received() const { return c.Got().size(); }

  RawClient c;
  std::size_t watching = 0;  // where the screens start
};

// Waits up to 10 s for a line of the server's log to match.
bool logged(const WebServerRun& server, const std::string& pattern) {
  const std::regex re(pattern);
  for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    if (std::regex_search(server.Log(), re)) return true;
  }
  return false;
}

class TelnetAndWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(logged(server, "telnet server listening")) << server.Log();
  }
  int telnetPort = freePort();
  WebServerRun server{{"-serve", "127.0.0.1:" + std::to_string(telnetPort)}};
};

TEST_F(TelnetAndWeb, ATelnetSpectatorOfABrowserGameSeesItAtOnceAndAfterEveryKey) {
  WebPlayer ann(server.port(), "Ann");
  ASSERT_TRUE(ann.first.ok);
  ASSERT_TRUE(ann.Key("."));  // played while nobody watches the text

  TelnetWatcher watcher;
  ASSERT_TRUE(watcher.Watch(telnetPort, "Ann")) << watcher.c.Got();
  EXPECT_TRUE(watcher.ScreenSince(watcher.watching, 1s)) << "the player stands still: the screen comes at once";
  for (const char* keys : {".", "i", "\x1b", "."}) {
    const std::size_t before = watcher.Received();
    ASSERT_TRUE(ann.Key(keys));
    EXPECT_TRUE(watcher.ScreenSince(before, 1s)) << "no screen after the key " << keys;
  }

  // A second spectator finds the current screen too, and leaving disturbs nobody.
  TelnetWatcher second;
  ASSERT_TRUE(second.Watch(telnetPort, "Ann"));
  EXPECT_TRUE(second.ScreenSince(second.watching, 1s));
  second.c.Send("q");
  EXPECT_TRUE(second.c.WaitFor("Stopped watching. Goodbye."));
  const std::size_t before = watcher.Received();
  ASSERT_TRUE(ann.Key("."));
  EXPECT_TRUE(watcher.ScreenSince(before, 1s));
}

TEST_F(TelnetAndWeb, ATelnetSpectatorThatNeverReadsCannotSlowThePlayer) {
  WebPlayer abe(server.port(), "Abe");
  ASSERT_TRUE(abe.first.ok);
  // The smallest receive window the kernel allows, and nothing read once watching.
  TelnetWatcher stuck;
  ASSERT_TRUE(stuck.Watch(telnetPort, "Abe", 1024));
  TelnetWatcher reader;
  ASSERT_TRUE(reader.Watch(telnetPort, "Abe"));

  WsClient lobby;
  ASSERT_EQ(lobby.Connect(server.port()), 101u);
  ASSERT_TRUE(lobby.Read().ok);
  auto watchersOfAbe = [&lobby]() -> long {
    lobby.Send(R"({"type":"list"})");
    json games = parse(lobby.Read());
    if (!games.is_object() || !games["games"].is_array()) return -1;
    for (const json& g : games["games"]) {
      if (g.value("name", "") == "Abe") return g.value("watchers", -1L);
    }
    return -1;
  };
  ASSERT_EQ(watchersOfAbe(), 2);
  // The stuck spectator's screens first fill the kernel's buffers (their size is tuned by
  // the kernel), then its queue in the hub; then it is let go, while every key is answered
  // and the spectator who reads sees every screen.
  const char* keys[] = {"i", "\x1b"};
  long watchers = 2;
  int played = 0;
  for (const auto until = Clock::now() + 60s; watchers != 1 && Clock::now() < until; ++played) {
    const std::size_t before = reader.Received();
    ASSERT_TRUE(abe.Key(keys[played % 2])) << "key " << played;
    ASSERT_TRUE(reader.ScreenSince(before, 10s)) << "screen " << played;
    if (played >= 100 && played % 20 == 0) watchers = watchersOfAbe();
  }
  EXPECT_EQ(watchers, 1) << "the stuck spectator still watches after " << played << " keys";
}

TEST_F(TelnetAndWeb, TheDemonstrationNameIsRefusedToPlayersAndTheDemoPlaysOn) {
  {
    WsClient impostor;
    ASSERT_EQ(impostor.Connect(server.port()), 101u);
    ASSERT_TRUE(impostor.Read().ok);
    impostor.Send(R"({"type":"join","name":"the-crypt"})");
    WsMessage m = impostor.Read();
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.data, R"({"type":"error","message":"that name is already playing"})");
    EXPECT_TRUE(impostor.WaitClosed());
  }
  {
    RawClient impostor;
    ASSERT_TRUE(impostor.Connect(telnetPort));
    ASSERT_TRUE(impostor.WaitFor("adventurer: "));
    impostor.Send("The-Crypt\r\n");
    EXPECT_TRUE(impostor.WaitFor("Someone is playing under that name right now. Goodbye."));
  }
  EXPECT_TRUE(logged(server, R"(the-crypt \(127\.0\.0\.1:\d+\) refused: name already playing)"));
  EXPECT_TRUE(logged(server, R"(The-Crypt \(127\.0\.0\.1:\d+\) refused: name already playing)"));

  // The landing page's demo is still the bot's, and it moves.
  WsClient web;
  ASSERT_EQ(web.Connect(server.port()), 101u);
  ASSERT_TRUE(web.Read().ok);
  web.Send(R"({"type":"watch","name":"the-crypt"})");
  json a = parse(web.Read());
  json b = parse(web.Read());
  ASSERT_TRUE(a.is_object() && b.is_object());
  EXPECT_GT(b["frameNumber"].get<int>(), a["frameNumber"].get<int>());

  // Telnet spectators see it at once and at every beat (one each 340 ms).
  TelnetWatcher watcher;
  ASSERT_TRUE(watcher.Watch(telnetPort, "the-crypt")) << watcher.c.Got();
  EXPECT_TRUE(watcher.ScreenSince(watcher.watching, 1s));
  const std::size_t before = watcher.Received();
  EXPECT_TRUE(watcher.ScreenSince(before, 1s));
}

TEST_F(TelnetAndWeb, BrowserPlayersAndSpectatorsAreLogged) {
  const std::string at = R"( \(127\.0\.0\.1:\d+\) )";
  {
    WebPlayer ann(server.port(), "Ann");
    ASSERT_TRUE(ann.first.ok);
    WsClient spectator;
    ASSERT_EQ(spectator.Connect(server.port()), 101u);
    ASSERT_TRUE(spectator.Read().ok);
    spectator.Send(R"({"type":"watch","name":"Ann"})");
    ASSERT_TRUE(spectator.Read().ok);
    spectator.Drop();
    ASSERT_TRUE(ann.Key("."));
    ann.ws.Send(R"({"type":"save"})");
    EXPECT_TRUE(ann.ws.WaitClosed());
  }
  {
    WebPlayer bo(server.port(), "Bo");
    ASSERT_TRUE(bo.first.ok);
    bo.ws.Drop();
  }
  {
    WebPlayer cy(server.port(), "Cy");
    ASSERT_TRUE(cy.first.ok);
    cy.ws.Send(R"({"type":"abandon"})");
    EXPECT_TRUE(cy.ws.WaitClosed());
  }
  EXPECT_TRUE(logged(server, "Ann" + at + "joined a web game"));
  EXPECT_TRUE(logged(server, "Ann" + at + "saved and left"));
  EXPECT_TRUE(logged(server, R"(127\.0\.0\.1:\d+ is spectating Ann)"));
  EXPECT_TRUE(logged(server, R"(127\.0\.0\.1:\d+ stopped spectating Ann)"));
  EXPECT_TRUE(logged(server, "Bo" + at + "joined a web game"));
  EXPECT_TRUE(logged(server, "Bo" + at + "disconnected"));
  EXPECT_TRUE(logged(server, "Cy" + at + "abandoned the game and left"));
  EXPECT_FALSE(std::regex_search(server.Log(), std::regex("(Ann|Cy)" + at + "disconnected")))
      << "a player who saved or abandoned did not drop";
}

}  // namespace
