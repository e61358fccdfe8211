// Playing and watching over the WebSocket of the real program: the lobby, joining, keys,
// saving, resuming, abandoning, watching web and telnet games, and the refusals.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;
namespace fs = std::filesystem;

// With false as the last argument, broken JSON gives a discarded value instead of an exception.
// Packed and plain frames both go through here, since the text is taken from text() and not from
// the raw data.
json parse(const WsMessage& m) { return json::parse(m.text(), nullptr, false); }

// Sends one message and returns the player's frame it answers (a gzip binary message).
json frameAfter(WsClient& c, const json& message) {
  // Reads exactly one message and takes it for the answer, so the connection must have nothing
  // waiting. An extra message sent earlier by the server would be returned here in place of the
  // new frame. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(c.Send(message.dump()));
  WsMessage m = c.Read();
  EXPECT_TRUE(m.ok);
  EXPECT_TRUE(m.binary);
  return parse(m);
}

// Frame 0 of the game of `name`.
json join(WsClient& c, const std::string& name) { return frameAfter(c, {{"type", "join"}, {"name", name}}); }

// All keys in one message are played before one frame comes back: two dots advance the turn by 2
// but the frame number by 1.
json key(WsClient& c, const std::string& keys) { return frameAfter(c, {{"type", "key"}, {"keys", keys}}); }

// Use it only on a connection that is still in the lobby; on one that plays or watches, a frame
// could arrive in place of the list.
json gameList(WsClient& c) {
  c.Send(R"({"type":"list"})");
  return parse(c.Read());
}

// The server sends null, not an empty array, when nobody plays, which the first line treats as not
// found. The list must have a games key, because reading a missing key from a const json object is
// undefined.
bool listed(const json& list, const std::string& name, const std::string& kind) {
  if (!list["games"].is_array()) return false;
  for (const json& g : list["games"]) {
    if (g["name"] == name && g["kind"] == kind) return true;
  }
  return false;
}

// A web server of its own for each test.
class WebPlay : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests can take a running
  // server for granted.
  void SetUp() override { ASSERT_TRUE(server.Ready()) << server.Log(); }
  WebServerRun server;
};

// Connects and takes the game list that the server sends unasked. Without that read, it would be
// mistaken for the answer to the first message of the test.
struct Lobby {
  explicit Lobby(const WebServerRun& s) {
    // 101 is the HTTP status for a completed WebSocket upgrade. ASSERT is not possible in a
    // constructor, so a failed connection is recorded and the test continues.
    EXPECT_EQ(ws.Connect(s.port()), 101u);
    first = parse(ws.Read());
  }
  WsClient ws;
  json first;
};

TEST_F(WebPlay, LobbyJoinKeysSaveAndResume) {

  Lobby watcher(server);
  EXPECT_EQ(watcher.first, json::parse(R"({"type":"games","games":null})"));

  // Lives outside the block so that it can be compared after the first connection is gone.
  json before;
  {
    Lobby p(server);
    EXPECT_EQ(p.first["type"], "games");
    // The padding must be dropped: the game is listed as Alice and saved as alice.json.
    json f0 = join(p.ws, "  Alice  ");
    EXPECT_EQ(f0["type"], "frame");
    EXPECT_EQ(f0["frameNumber"], 0);
    EXPECT_TRUE(listed(gameList(watcher.ws), "Alice", "web"));

    json f1 = key(p.ws, ".");
    EXPECT_EQ(f1["frameNumber"], 1);
    // An empty key message yields nothing and does not count; a second join is ignored.
    p.ws.Send(R"({"type":"key","keys":""})");
    p.ws.Send(R"({"type":"join","name":"Mallory"})");
    p.ws.Send("not json at all");
    p.ws.Send(R"({"TYPE":"Key","KEYS":"."})");  // keys match without regard to case; values do not
    // None of the four messages above may have any effect. Had the one with "Key" been played, its
    // frame would be read here with number 2 as expected, but with the turn only 1 higher; the
    // turn check is what catches that.
    json f2 = key(p.ws, "..");
    EXPECT_EQ(f2["frameNumber"], 2);
    EXPECT_EQ(f2["hud"]["turn"].get<int>(), f1["hud"]["turn"].get<int>() + 2);
    before = f2;

    p.ws.Send(R"({"type":"save"})");
    // Waiting for the close matters: the save file and the list are then checked once, without
    // polling.
    EXPECT_TRUE(p.ws.WaitClosed());
  }
  EXPECT_TRUE(fs::exists(server.saveDir() + "/alice.json"));
  EXPECT_FALSE(listed(gameList(watcher.ws), "Alice", "web"));

  // Back again: the same turn and place, numbering from 0.
  Lobby again(server);
  // The turn and position come from the save, while frame numbers belong to the connection and
  // start over.
  json resumed = join(again.ws, "Alice");
  EXPECT_EQ(resumed["frameNumber"], 0);
  EXPECT_EQ(resumed["hud"]["turn"], before["hud"]["turn"]);
  EXPECT_EQ(resumed["player"]["x"], before["player"]["x"]);
  EXPECT_EQ(resumed["player"]["y"], before["player"]["y"]);
}

TEST_F(WebPlay, ADroppedConnectionResumesAfterItsLastKeyAndIsUnlisted) {
  json last;
  {
    Lobby p(server);
    join(p.ws, "Dora");
    last = key(p.ws, "...");
    p.ws.Drop();
  }
  Lobby watcher(server);
  // The server learns of a dropped connection in its own time, so the list is polled up to 200
  // times, 10 ms apart. Joining earlier could be refused, because the name would still count as
  // playing.
  for (int i = 0; i < 200 && listed(watcher.first, "Dora", "web"); ++i) {
    std::this_thread::sleep_for(10ms);
    watcher.first = gameList(watcher.ws);
  }
  EXPECT_FALSE(listed(watcher.first, "Dora", "web"));
  Lobby again(server);
  json resumed = join(again.ws, "dora ");  // another spelling of the same save file
  EXPECT_EQ(resumed["hud"]["turn"], last["hud"]["turn"]);
}

TEST_F(WebPlay, AbandonDeletesTheSaveAndSendsNothing) {
  Lobby p(server);
  join(p.ws, "Eve");
  key(p.ws, ".");
  // The save is there after a key, with no save message sent. Checking that first gives the later
  // absence its meaning: abandon removed the file.
  ASSERT_TRUE(fs::exists(server.saveDir() + "/eve.json"));
  p.ws.Send(R"({"type":"abandon"})");
  WsMessage m = p.ws.Read();
  EXPECT_FALSE(m.ok);  // closed, with no frame first
  EXPECT_FALSE(fs::exists(server.saveDir() + "/eve.json"));
}

TEST_F(WebPlay, APlayerNamedScoresKeepsOutOfTheHallOfFame) {
  Lobby p(server);
  join(p.ws, "Scores");
  key(p.ws, ".");
  p.ws.Send(R"({"type":"save"})");
  EXPECT_TRUE(p.ws.WaitClosed());
  // By the rule that turns Alice into alice.json, this player would land on scores.json, so the
  // name must be stored differently.
  EXPECT_FALSE(fs::exists(server.saveDir() + "/scores.json"));
  EXPECT_EQ(Get(server.port(), "/scores").body, "[]");
}

TEST_F(WebPlay, ASecondPlayerUnderTheSameNameIsRefused) {
  Lobby first(server);
  join(first.ws, "Frank");
  Lobby second(server);
  second.ws.Send(R"({"type":"join","name":"FRANK"})");  // same save file
  WsMessage m = second.ws.Read();
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.data, R"({"type":"error","message":"that name is already playing"})");
  EXPECT_TRUE(second.ws.WaitClosed());
  // Frame 1 directly follows the frame 0 of the join, so the refused attempt neither disturbed
  // this game nor sent it a message.
  EXPECT_EQ(key(first.ws, ".")["frameNumber"], 1);  // the first player plays on
}

TEST_F(WebPlay, SpectatorsGetThePlayersFramesAsText) {
  Lobby player(server);
  join(player.ws, "Gina");
  Lobby spectator(server);
  spectator.ws.Send(R"({"type":"watch","name":"Gina"})");
  // A new spectator gets the current frame at once, without waiting for the player to move.
  WsMessage replay = spectator.ws.Read();
  ASSERT_TRUE(replay.ok);
  EXPECT_FALSE(replay.binary);
  EXPECT_EQ(parse(replay)["frameNumber"], 0);
  spectator.ws.Send(R"({"type":"key","keys":"j"})");  // ignored while watching
  // The spectator's own key must not produce a frame, so the next frame it reads has to come from
  // this move.
  key(player.ws, ".");
  WsMessage next = spectator.ws.Read();
  ASSERT_TRUE(next.ok);
  EXPECT_FALSE(next.binary);
  EXPECT_EQ(parse(next)["frameNumber"], 1);
}

TEST_F(WebPlay, TheGameListShowsDepthTurnIdleTimeAndWatchersAfterNameAndKind) {
  Lobby player(server);
  join(player.ws, "Ivy");
  key(player.ws, ".");  // waiting takes a turn
  Lobby other(server);
  other.ws.Send(R"({"type":"list"})");
  WsMessage raw = other.ws.Read();
  ASSERT_TRUE(raw.ok);
  // The two keys every client knows come first, the new ones after them.
  EXPECT_NE(raw.data.find(R"({"name":"Ivy","kind":"web","depth":1,"turn":1,"idleSeconds":)"), std::string::npos)
      << raw.data;
  // The copy is needed: parse returns a temporary, and a reference into it would dangle after this
  // statement.
  json ivy = parse(raw)["games"][0];
  // The idle time depends on how fast the test runs, so it gets a bound here and the text
  // comparison above stops just before its value.
  EXPECT_LE(ivy["idleSeconds"].get<int>(), 5);
  EXPECT_EQ(ivy["idle"], false);
  EXPECT_EQ(ivy["watchers"], 0);

  Lobby spectator(server);
  spectator.ws.Send(R"({"type":"watch","name":"Ivy"})");
  // Reading the replay first makes sure the spectator is attached. Asking for the list straight
  // after sending could still show 0 watchers.
  ASSERT_TRUE(spectator.ws.Read().ok);  // the last frame: now attached
  json again = gameList(other.ws)["games"][0];
  EXPECT_EQ(again["watchers"], 1);
  EXPECT_EQ(again["turn"], 1);
}

TEST_F(WebPlay, WatchTheDemonstrationBotThoughItIsNotListed) {
  Lobby c(server);
  EXPECT_TRUE(c.first["games"].is_null());
  c.ws.Send(R"({"type":"watch","name":"the-crypt"})");
  WsMessage a = c.ws.Read();
  WsMessage b = c.ws.Read();  // the bot moves every 340 ms
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_FALSE(a.binary);
  // Only growth is required, not a step of exactly 1.
  EXPECT_GT(parse(b)["frameNumber"].get<int>(), parse(a)["frameNumber"].get<int>());
}

TEST_F(WebPlay, WatchingANameThatIsNotLive) {
  Lobby c(server);
  c.ws.Send(R"({"type":"watch","name":"nobody"})");
  WsMessage m = c.ws.Read();
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.data, R"({"type":"error","message":"that game is not live"})");
  EXPECT_TRUE(c.ws.WaitClosed());
}

TEST(WebPlayWithOptions, WatchATelnetGameFromTheWeb) {
  int telnetPort = freePort();
  WebServerRun server({"-serve", "127.0.0.1:" + std::to_string(telnetPort)});
  ASSERT_TRUE(server.Ready()) << server.Log();
  asio::io_context io;
  tcp::socket telnet(io);
  boost::system::error_code ec;
  // The telnet port is tried up to 500 times, 10 ms apart. Each failure gets a fresh socket, since
  // one whose connect failed should not be reused.
  for (int i = 0; i < 500; ++i) {
    telnet.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(telnetPort)), ec);
    if (!ec) break;
    telnet = tcp::socket(io);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(ec);
  // The first line typed is the player's name, under which the game then appears in the list.
  asio::write(telnet, asio::buffer(std::string("Hal\r\n")));

  Lobby watcher(server);
  json list = watcher.first;
  for (int i = 0; i < 500 && !listed(list, "Hal", "telnet"); ++i) {
    std::this_thread::sleep_for(10ms);
    list = gameList(watcher.ws);
  }
  ASSERT_TRUE(listed(list, "Hal", "telnet"));
  watcher.ws.Send(R"({"type":"watch","name":"Hal"})");
  // Keys on the telnet side paint main frames, which reach the web watcher as JSON text.
  WsMessage m;
  // Relies on a default WsMessage not being ok, otherwise the loop would never run. Keys are sent
  // again on each pass, because a single pair may not paint a frame that reaches the watcher.
  for (int i = 0; i < 20 && !m.ok; ++i) {
    asio::write(telnet, asio::buffer(std::string(" .")));
    m = watcher.ws.Read(500);
  }
  ASSERT_TRUE(m.ok);
  EXPECT_FALSE(m.binary);
  EXPECT_EQ(parse(m)["type"], "frame");
}

// -seed: every new game starts on the named dungeon, and its save keeps that seed.
TEST(WebPlayWithOptions, ASeedStartsEveryNewGameOnItsDungeon) {
  WebServerRun server({"-seed", "77"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  Lobby ann(server);
  json annFirst = join(ann.ws, "Ann");
  Lobby bob(server);
  json bobFirst = join(bob.ws, "Bob");
  EXPECT_EQ(bobFirst["player"], annFirst["player"]);
  // Guards the comparison below: if the level were missing from both frames, two null values would
  // compare equal and prove nothing.
  ASSERT_FALSE(annFirst["level"]["tiles"].empty());
  EXPECT_EQ(bobFirst["level"], annFirst["level"]);
  ASSERT_TRUE(ann.ws.Send(R"({"type":"save"})"));
  EXPECT_TRUE(ann.ws.WaitClosed());
  json save = json::parse(e2e::readFile(server.saveDir() + "/ann.json"), nullptr, false);
  // A save without RunSeed gives the default 0 and fails, rather than passing unnoticed.
  EXPECT_EQ(save.value("RunSeed", 0ull), 77ull);
}

TEST(WebPlayWithOptions, OriginRules) {
  WebServerRun strict;
  ASSERT_TRUE(strict.Ready()) << strict.Log();
  std::string self = "http://127.0.0.1:" + std::to_string(strict.port());
  struct Case {
    std::string origin;
    unsigned status;
  };
  // Without -origins only the server's own address may connect. The port counts too: the same host
  // with port 1 is refused.
  for (const Case& c : std::vector<Case>{{"", 403},
                                          {"null", 403},
                                          {"not a url", 403},
                                          {"http://evil.example", 403},
                                          {"http://127.0.0.1:1", 403},
                                          {self, 101}}) {
    SCOPED_TRACE(c.origin);
    WsClient ws;
    EXPECT_EQ(ws.Connect(strict.port(), c.origin), c.status);
  }
  WebServerRun open({"-origins", "https://play.example, http://friend.example:8080"});
  ASSERT_TRUE(open.Ready()) << open.Log();
  for (const Case& c : std::vector<Case>{{"https://play.example", 101},
                                          {"http://friend.example:8080", 101},
                                          {"http://play.example", 403},
                                          {"http://evil.example", 403}}) {
    SCOPED_TRACE(c.origin);
    WsClient ws;
    EXPECT_EQ(ws.Connect(open.port(), c.origin), c.status);
  }
  WebServerRun any({"-origins", "*"});
  ASSERT_TRUE(any.Ready()) << any.Log();
  WsClient ws;
  EXPECT_EQ(ws.Connect(any.port(), "http://anywhere.example"), 101u);
  WsClient none;
  // Even the star does not admit a connection with an empty origin.
  EXPECT_EQ(none.Connect(any.port(), ""), 403u);
}

TEST_F(WebPlay, AnOversizedMessageClosesOnlyThatConnection) {
  Lobby player(server);
  join(player.ws, "Ivy");
  Lobby bad(server);
  // The message is valid JSON with 70 * 1024 = 71680 bytes of padding, so its size is the only
  // reason to refuse it.
  bad.ws.Send(R"({"type":"list","pad":")" + std::string(70 * 1024, 'x') + "\"}");
  EXPECT_FALSE(bad.ws.Read().ok);
  EXPECT_EQ(key(player.ws, ".")["frameNumber"], 1);
  EXPECT_TRUE(fs::exists(server.saveDir() + "/ivy.json"));
}

}  // namespace
