// The operator's routes of the real program: "/healthz" for load balancers and "/metrics"
// in the Prometheus text format, whose counters follow what players do, and which answers
// only the networks it is allowed to.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/prometheus_text.h"
#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;

// Failures here do not stop the caller, which still gets whatever was parsed. Each scrape is
// itself a web connection, so it moves the connection and byte counters it reports; tests compare
// those with lower bounds.
PromText scrape(int port) {
  Reply r = Get(port, "/metrics");
  EXPECT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  PromText t = ParsePromText(r.body);
  for (const std::string& p : t.problems) ADD_FAILURE() << p;
  return t;
}

// Something that is not JSON gives a discarded value instead of an exception.
json parse(const WsMessage& m) { return json::parse(m.text(), nullptr, false); }

// A player's connection in the lobby (its first message, the game list, read).
struct Player {
  // 101 is the status of an accepted WebSocket upgrade. Reading the first message here keeps later
  // replies in step with what was sent.
  explicit Player(int port) {
    EXPECT_EQ(ws.Connect(port), 101u);
    ws.Read();
  }
  // Sends one message and waits for one reply, so a key has been answered before the next goes
  // out.
  json send(const json& message) {
    EXPECT_TRUE(ws.Send(message.dump()));
    return parse(ws.Read());
  }
  WsClient ws;
};

// Appended to a family name to form the full sample key, as in tirn_keys_total{frontend="web"}.
const std::string kWeb = "{frontend=\"web\"}";

TEST(OperatorRoutes, MetricsParseStrictlyAndMoveWithPlay) {
  // Every key saved, and every login checked against an account.
  TempDir files;
  WebServerRun server({"-savedelay", "0", "-accounts", files.file("accounts.json")});
  ASSERT_TRUE(server.Ready()) << server.Log();
  const int port = server.port();

  // The baseline: most counters below are checked by how far they moved from here.
  PromText before = scrape(port);
  for (const char* family : {"tirn_games", "tirn_spectators", "tirn_connections_total", "tirn_connections_open",
                             "tirn_connections_refused_total", "tirn_bytes_sent_total", "tirn_keys_total",
                             "tirn_key_to_frame_seconds", "tirn_saves_total", "tirn_save_failures_total",
                             "tirn_save_seconds", "tirn_login_failures_total", "tirn_recordings_written_total"}) {
    // Looks for the declared type, not for a sample.
    EXPECT_TRUE(before.types.count(family)) << family;
  }
  EXPECT_EQ(before.types["tirn_key_to_frame_seconds"], "histogram");
  EXPECT_EQ(before.at("tirn_games{kind=\"bot\"}"), 1) << "the demonstration game";
  EXPECT_EQ(before.at("tirn_games{kind=\"web\"}"), 0);

  {
    // Ann and her watcher live until the end of this block; leaving it closes their connections,
    // which the last part of the test relies on.
    Player ann(port);
    ann.send({{"type", "join"}, {"name", "Ann"}, {"password", "secret"}});
    for (int i = 0; i < 3; ++i) ann.send({{"type", "key"}, {"keys", "."}});
    Player watcher(port);
    EXPECT_TRUE(watcher.ws.Send(R"({"type":"watch","name":"Ann"})"));
    EXPECT_TRUE(watcher.ws.Read().ok) << "the last frame of Ann's game";
    {
      // The inner block closes this connection before the scrape, so it adds to the total of
      // connections and to the login failures but is not needed among the open ones.
      Player mallory(port);
      EXPECT_TRUE(mallory.ws.Send(R"({"type":"join","name":"Ann","password":"guess"})"));
      mallory.ws.Read();
    }

    PromText during = scrape(port);
    EXPECT_EQ(during.at("tirn_keys_total" + kWeb) - before.at("tirn_keys_total" + kWeb), 3);
    EXPECT_EQ(during.at("tirn_key_to_frame_seconds_count" + kWeb) -
                  before.at("tirn_key_to_frame_seconds_count" + kWeb), 3);
    EXPECT_GT(during.at("tirn_key_to_frame_seconds_sum" + kWeb), before.at("tirn_key_to_frame_seconds_sum" + kWeb));
    // A lower bound, as saves other than the three for the keys may be counted too.
    EXPECT_GE(during.at("tirn_saves_total") - before.at("tirn_saves_total"), 3) << "one save a key";
    // Both numbers come from the same scrape, so they must match exactly: every counted save was
    // also timed.
    EXPECT_EQ(during.at("tirn_save_seconds_count"), during.at("tirn_saves_total"));
    EXPECT_EQ(during.at("tirn_save_failures_total"), 0);
    EXPECT_EQ(during.at("tirn_login_failures_total") - before.at("tirn_login_failures_total"), 1);
    EXPECT_GT(during.at("tirn_bytes_sent_total" + kWeb), before.at("tirn_bytes_sent_total" + kWeb));
    // Ann, the watcher and the failed login make three; scrapes can only raise the number.
    EXPECT_GE(during.at("tirn_connections_total" + kWeb) - before.at("tirn_connections_total" + kWeb), 3);
    // Ann, her watcher and this scrape's own connection.
    EXPECT_GE(during.at("tirn_connections_open" + kWeb), 3);
    EXPECT_EQ(during.at("tirn_games{kind=\"web\"}"), 1);
    EXPECT_EQ(during.at("tirn_spectators{kind=\"web\"}"), 1);

    Reply health = Get(port, "/healthz");
    EXPECT_EQ(health.status, 200u);
    EXPECT_EQ(health.header("content-type"), "application/json");
    json h = json::parse(health.body, nullptr, false);
    ASSERT_TRUE(h.is_object()) << health.body;
    EXPECT_EQ(h["status"], "ok");
    EXPECT_EQ(h["version"], "0.1.0");
    EXPECT_TRUE(h["uptimeSeconds"].is_number_integer());
    // Whole objects are compared, so an additional front end would fail the test, while the order
    // of the keys does not matter. The one bot game is the demonstration game.
    EXPECT_EQ(h["games"], json::parse(R"({"telnet":0,"web":1,"bot":1})"));
    EXPECT_EQ(h["spectators"], json::parse(R"({"telnet":0,"web":1,"bot":0})"));
  }

  // Ann has left: her game is unlisted and its recording finished (by the recorder's own
  // thread, so it may take a moment).
  PromText after;
  // The pauses add up to at most 5 s (200 times 25 ms). Both conditions must hold in one scrape,
  // and if they never do, the last scrape goes on to the checks below, which then report the
  // values.
  for (int i = 0; i < 200; ++i) {
    after = scrape(port);
    if (after.at("tirn_recordings_written_total") >= 1 && after.at("tirn_games{kind=\"web\"}") == 0) break;
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(after.at("tirn_recordings_written_total") - before.at("tirn_recordings_written_total"), 1);
  EXPECT_EQ(after.at("tirn_games{kind=\"web\"}"), 0);
  EXPECT_EQ(after.at("tirn_spectators{kind=\"web\"}"), 0);
}

TEST(OperatorRoutes, MetricsAnswerOnlyTheAllowedNetworks) {
  {
    // The default is loopback; a request relayed by a proxy is not taken for a local one.
    WebServerRun server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    EXPECT_EQ(Get(server.port(), "/metrics").status, 200u);
    // The connection still comes from loopback, so each header by itself has to be enough for the
    // refusal.
    for (const char* header : {"X-Forwarded-For", "Forwarded", "X-Real-IP"}) {
      Reply relayed = Get(server.port(), "/metrics", {{header, "203.0.113.9"}});
      EXPECT_EQ(relayed.status, 403u) << header;
    }
  }
  {
    // The list replaces the default, so loopback is refused unless it is named, as it is in the
    // last case.
    WebServerRun server({"-metrics", "10.0.0.0/8, 192.168.1.7"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    Reply refused = Get(server.port(), "/metrics");
    EXPECT_EQ(refused.status, 403u);
    // The refusal must not carry any metric along in its body.
    EXPECT_EQ(refused.body.find("tirn_"), std::string::npos);
    EXPECT_EQ(Get(server.port(), "/healthz").status, 200u) << "health is for anyone";
  }
  {
    // A bare address stands beside a network here, and without a space after the comma, unlike the
    // list above.
    WebServerRun server({"-metrics", "10.0.0.0/8,127.0.0.1"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    EXPECT_EQ(Get(server.port(), "/metrics").status, 200u);
  }
}

}  // namespace
