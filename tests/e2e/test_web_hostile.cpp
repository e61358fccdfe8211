// Clients that attack the real web server instead of playing: slow and silent connections,
// thousands of idle ones, a spectator that never reads, floods without an end of line,
// broken WebSocket frames and half-closed sockets. In each the server must live on, keep
// its memory bounded, and go on answering a real player at the usual speed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/raw_client.h"
#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A player on the WebSocket who times each key's answer.
class TimedPlayer {
 public:
  TimedPlayer(int port, const std::string& name) {
    EXPECT_EQ(ws_.Connect(port), 101u);
    EXPECT_TRUE(ws_.Read().ok);  // the game list
    joined_ = Exchange(json{{"type", "join"}, {"name", name}}.dump());
  }
  bool joined() const { return joined_; }
  const std::string& last() const { return last_; }
  // One key; false when no frame came back.
  bool Key(const std::string& keys) { return Exchange(json{{"type", "key"}, {"keys", keys}}.dump()); }
  Clock::duration slowest() const { return slowest_; }

 private:
  bool Exchange(const std::string& message) {
    auto start = Clock::now();
    if (!ws_.Send(message)) return false;
    WsMessage m = ws_.Read();
    slowest_ = std::max(slowest_, Clock::now() - start);
    last_ = m.ok ? m.text() : "(no message: " + ws_.lastError().message() + ")";
    return m.ok && m.binary;
  }
  WsClient ws_;
  bool joined_ = false;
  Clock::duration slowest_{};
  std::string last_;  // the last answer, for failure messages
};

// Keys that change the screen without ending the game: the inventory, opened and closed.
const char* kHarmlessKeys[] = {"i", "\x1b"};

// The most a server's memory may grow in one of these tests. Far below what the attacks
// would cost if the server kept what they send (hundreds of megabytes), far above what
// the sessions themselves take, even in a sanitizer build.
constexpr long kGrowthLimitKB = 160 * 1024;

long ms(Clock::duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// The slowest key a player may see while the server is under attack: normally a few ms,
// up to two seconds in a thread-checker build on a loaded machine; a server held up by an
// attacker would stall for the 5 to 30 s of its time-outs.
constexpr long kSlowestKeyMs = 4000;

TEST(WebHostileE2E, SlowHeadersAndSilentConnectionsAreCutOffWhilePlayGoesOn) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  long before = residentKB(server.pid());
  TimedPlayer player(server.port(), "Wren");
  ASSERT_TRUE(player.joined());

  // A request whose head comes a byte every two seconds, and a new connection every second
  // that never sends anything. The server gives a request 30 s from its first byte.
  RawClient slow;
  ASSERT_TRUE(slow.Connect(server.port(), "127.0.0.2"));
  const std::string slowHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 'a');
  std::vector<std::unique_ptr<RawClient>> silent;
  auto start = Clock::now();
  for (int second = 0; second < 34; ++second) {
    if (second % 2 == 0) slow.Send(slowHead.substr(static_cast<std::size_t>(second / 2), 1));
    silent.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(silent.back()->Connect(server.port(), "127.0.0.3"));
    ASSERT_TRUE(player.Key(kHarmlessKeys[second % 2]));
    std::this_thread::sleep_until(start + std::chrono::seconds(second + 1));
  }
  EXPECT_TRUE(slow.ClosedWithin(std::chrono::seconds(5))) << "the slow request is still open";
  EXPECT_EQ(slow.Got().find("200 OK"), std::string::npos) << slow.Got();
  // Those opened in the first seconds are gone; the newest are still waiting their turn.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(silent[static_cast<std::size_t>(i)]->ClosedWithin(std::chrono::seconds(1))) << "connection " << i;
  }
  EXPECT_FALSE(silent.back()->ClosedWithin(std::chrono::milliseconds(10)));

  EXPECT_LT(ms(player.slowest()), kSlowestKeyMs);
  EXPECT_LT(residentKB(server.pid()) - before, kGrowthLimitKB);
  EXPECT_EQ(Get(server.port(), "/").status, 200u);
}

TEST(WebHostileE2E, ThousandsOfIdleConnectionsHitTheCapAndARealPlayerStillGetsIn) {
  rlimit fds{};
  ::getrlimit(RLIMIT_NOFILE, &fds);
  fds.rlim_cur = fds.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &fds);
  if (fds.rlim_cur < 2600) GTEST_SKIP() << "this test needs 2,600 descriptors; the limit is " << fds.rlim_cur;

  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  long before = residentKB(server.pid());

  // 2,048 silent connections from 16 addresses: each address takes all the places it may
  // hold (128), and 20 more from the first address are turned away at once.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int a = 0; a < 16; ++a) {
    std::string from = "127.0.1." + std::to_string(a + 1);
    for (int i = 0; i < 128; ++i) {
      idle.push_back(std::make_unique<RawClient>());
      ASSERT_TRUE(idle.back()->Connect(server.port(), from.c_str())) << idle.size();
    }
  }
  std::vector<std::unique_ptr<RawClient>> extra;
  for (int i = 0; i < 20; ++i) {
    extra.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(extra.back()->Connect(server.port(), "127.0.1.1"));
  }
  for (auto& c : extra) {
    EXPECT_TRUE(c->ClosedWithin(std::chrono::seconds(10)));
    EXPECT_EQ(c->Got().rfind("HTTP/1.1 503", 0), 0u) << c->Got();
    EXPECT_NE(c->Got().find("Too many connections from your address"), std::string::npos) << c->Got();
  }
  // Every one of the 2,048 still holds its place: none has been answered or closed.
  for (std::size_t i = 0; i < idle.size(); i += 97) {
    EXPECT_FALSE(idle[i]->ClosedWithin(std::chrono::milliseconds(1))) << "connection " << i;
  }
  EXPECT_NE(server.Log().find("refused a web connection from 127.0.1.1"), std::string::npos);

  // A player from another address comes in and plays as usual.
  TimedPlayer player(server.port(), "Wren");
  ASSERT_TRUE(player.joined());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(player.Key(kHarmlessKeys[i % 2]));
  EXPECT_LT(ms(player.slowest()), kSlowestKeyMs);
  EXPECT_LT(residentKB(server.pid()) - before, kGrowthLimitKB);

  // Places that close are given back to their address.
  idle.clear();
  bool admitted = false;
  for (int i = 0; i < 50 && !admitted; ++i) {
    RawClient probe;
    ASSERT_TRUE(probe.Connect(server.port(), "127.0.1.1"));
    probe.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    probe.ClosedWithin(std::chrono::seconds(5));
    admitted = probe.Got().rfind("HTTP/1.1 200", 0) == 0;
    if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(admitted);
}

// A spectator that sends `watch` (text or compressed frames) and never reads is let go by
// the bounded queue while the player's keys keep their speed.
void spectatorThatNeverReads(const std::string& watch) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  long before = residentKB(server.pid());
  TimedPlayer player(server.port(), "Wren");
  ASSERT_TRUE(player.joined());

  // The smallest receive window the kernel allows, and nothing ever read from it.
  RawClient spectator;
  ASSERT_TRUE(spectator.Connect(server.port(), nullptr, 1024));
  ASSERT_TRUE(spectator.HandshakeWebSocket(server.port()));
  spectator.Send(wsFrame(watch));
  // A second spectator who reads, to show the stuck one holds nobody else up either.
  WsClient reader;
  ASSERT_EQ(reader.Connect(server.port()), 101u);
  ASSERT_TRUE(reader.Read().ok);
  reader.Send(R"({"type":"watch","name":"Wren"})");
  ASSERT_TRUE(reader.Read().ok);

  // The stuck spectator's frames first fill the kernel's buffers, whose size the kernel
  // tunes (up to megabytes on loopback), so how many keys it takes before the server sees
  // it fall behind varies. Play goes on until the server lists one watcher left: it must
  // let the stuck one go within a bounded time while the player's keys keep their speed.
  WsClient lobby;
  ASSERT_EQ(lobby.Connect(server.port()), 101u);
  ASSERT_TRUE(lobby.Read().ok);
  auto watchersOfWren = [&lobby]() -> long {
    if (!lobby.Send(R"({"type":"list"})")) return -1;
    WsMessage m = lobby.Read();
    json games = json::parse(m.ok ? m.text() : "", nullptr, false);
    if (!games.is_object() || !games["games"].is_array()) return -1;
    for (const json& g : games["games"]) {
      if (g.value("name", "") == "Wren") return g.value("watchers", -1L);
    }
    return -1;
  };
  // The stuck spectator's "watch" has no reply it could be waited on by: ask until it counts.
  long atStart = watchersOfWren();
  for (int i = 0; i < 500 && atStart != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    atStart = watchersOfWren();
  }
  ASSERT_EQ(atStart, 2);
  const auto letGoBy = Clock::now() + std::chrono::seconds(30);
  long watchers = 2;
  int keys = 0;
  for (; watchers != 1 && Clock::now() < letGoBy; ++keys) {
    ASSERT_TRUE(player.Key(kHarmlessKeys[keys % 2])) << "key " << keys << ": " << player.last();
    ASSERT_TRUE(reader.Read().ok) << "frame " << keys;
    if (keys >= 300 && keys % 20 == 0) watchers = watchersOfWren();
  }
  EXPECT_EQ(watchers, 1) << "the stuck spectator still watches after " << keys << " keys";
  EXPECT_LT(ms(player.slowest()), kSlowestKeyMs);
  EXPECT_LT(residentKB(server.pid()) - before, kGrowthLimitKB);
  // Its connection was closed behind the frames already in the kernel's buffers. Those can
  // be megabytes, and through the tiny window they would trickle out at the pace of delayed
  // acknowledgements, so the spectator reads them with an ordinary window to reach the end.
  const int window = 1 << 20;
  setsockopt(spectator.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  EXPECT_TRUE(spectator.ClosedWithin(std::chrono::seconds(10)));
}

TEST(WebHostileE2E, ASpectatorThatNeverReadsDoesNotSlowThePlayer) {
  spectatorThatNeverReads(R"({"type":"watch","name":"Wren"})");
}

// Its frames are a sixth the size, so more of them wait in the kernel's buffers before the
// server sees it fall behind; the same queue lets it go.
TEST(WebHostileE2E, ACompressedSpectatorThatNeverReadsDoesNotSlowThePlayer) {
  spectatorThatNeverReads(R"({"type":"watch","name":"Wren","gzip":true})");
}

// Reads until nothing more comes within the time, then whether the server has closed.
bool serverClosed(RawClient& c) { return c.ClosedWithin(std::chrono::seconds(10)); }

TEST(WebHostileE2E, AHundredMegabytesWithoutAnEndOfLineAreCutOffEarly) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  long before = residentKB(server.pid());
  TimedPlayer player(server.port(), "Wren");
  ASSERT_TRUE(player.joined());
  const std::string flood(100 << 20, 'a');

  struct Case {
    const char* name;
    std::string head;  // sent before the flood
    bool webSocket;
  };
  const Case cases[] = {
      {"request line", "GET /", false},
      {"header line", "GET / HTTP/1.1\r\nX-Long: ", false},
      {"one WebSocket frame", wsFrame("", {.length = flood.size()}), true},
      {"a frame claiming 2^63 bytes", wsFrame("", {.length = UINT64_MAX >> 1}), true},
      {"endless continuation frames", wsFrame(std::string(1000, 'a'), {.fin = false}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient attacker;
    ASSERT_TRUE(attacker.Connect(server.port(), "127.0.0.2"));
    if (c.webSocket) {
      ASSERT_TRUE(attacker.HandshakeWebSocket(server.port()));
    }
    std::size_t sent = 0;
    std::thread pour([&] {
      sent = attacker.Send(c.head);
      if (std::string(c.name) == "endless continuation frames") {
        std::string more = wsFrame(std::string(1000, 'a'), {.opcode = 0, .fin = false});
        while (sent < flood.size() && attacker.Send(more) == more.size()) sent += more.size();
      } else {
        sent += attacker.Send(flood);
      }
    });
    EXPECT_TRUE(serverClosed(attacker));
    pour.join();
    EXPECT_LT(sent, flood.size()) << "the server read it all";
    EXPECT_TRUE(player.Key(kHarmlessKeys[0]));
  }
  EXPECT_LT(ms(player.slowest()), kSlowestKeyMs);
  EXPECT_LT(residentKB(server.pid()) - before, kGrowthLimitKB);
}

TEST(WebHostileE2E, BrokenWebSocketFramesCloseOnlyTheirConnection) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  TimedPlayer player(server.port(), "Wren");
  ASSERT_TRUE(player.joined());
  const std::string list = R"({"type":"list"})";
  std::string badUtf8 = list;
  badUtf8[2] = '\xff';

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"unmasked text frame", wsFrame(list, {.masked = false})},
      {"unmasked close frame", wsFrame("", {.opcode = 8, .masked = false})},
      {"reserved opcode", wsFrame(list, {.opcode = 3})},
      {"reserved bits set", std::string(1, '\xf1') + wsFrame(list).substr(1)},
      {"continuation with nothing to continue", wsFrame(list, {.opcode = 0})},
      {"fragmented ping", wsFrame("x", {.opcode = 9, .fin = false})},
      {"ping over 125 bytes", wsFrame(std::string(200, 'p'), {.opcode = 9})},
      {"text that is not UTF-8", wsFrame(badUtf8)},
      {"64-bit length with the top bit set", wsFrame("", {.length = UINT64_MAX - 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient attacker;
    ASSERT_TRUE(attacker.Connect(server.port(), "127.0.0.2"));
    ASSERT_TRUE(attacker.HandshakeWebSocket(server.port()));
    attacker.Send(c.bytes);
    EXPECT_TRUE(serverClosed(attacker));
    EXPECT_TRUE(player.Key(kHarmlessKeys[0]));
  }
  EXPECT_LT(ms(player.slowest()), kSlowestKeyMs);
}

TEST(WebHostileE2E, HalfClosedSocketsAreAnsweredOrDroppedPromptly) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();

  // A whole request, then the client's side closed: the answer still comes, then the end.
  RawClient whole;
  ASSERT_TRUE(whole.Connect(server.port()));
  whole.Send("GET /scores HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  whole.ShutdownWrite();
  EXPECT_TRUE(whole.ClosedWithin(std::chrono::seconds(5)));
  EXPECT_EQ(whole.Got().rfind("HTTP/1.1 200", 0), 0u) << whole.Got();

  // Half a request head, then closed: dropped at once, not after the header time-out.
  RawClient half;
  ASSERT_TRUE(half.Connect(server.port()));
  half.Send("GET / HTTP/1.1\r\nHo");
  half.ShutdownWrite();
  EXPECT_TRUE(half.ClosedWithin(std::chrono::seconds(5)));

  // A player who half-closes mid-game: the game ends as a drop does, its name free to be
  // played again.
  RawClient quitter;
  ASSERT_TRUE(quitter.Connect(server.port()));
  ASSERT_TRUE(quitter.HandshakeWebSocket(server.port()));
  quitter.Send(wsFrame(R"({"type":"join","name":"Moss"})"));
  ASSERT_TRUE(quitter.WaitFor("\x82"));  // the first frame, a binary message
  quitter.ShutdownWrite();
  EXPECT_TRUE(quitter.ClosedWithin(std::chrono::seconds(5)));
  bool playable = false;
  std::string answer;
  for (int i = 0; i < 50 && !playable; ++i) {
    TimedPlayer again(server.port(), "Moss");
    playable = again.joined();
    answer = again.last();
    if (!playable) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(playable) << answer << "\n" << server.Log();
}

}  // namespace
