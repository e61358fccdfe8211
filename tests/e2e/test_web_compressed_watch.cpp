// Web spectators who ask for compressed frames, against the real program: they get the
// player's own gzip members as binary messages, which inflate to the very JSON a text
// spectator gets, while everyone who does not ask (or asks with a "gzip" of the wrong kind)
// gets text as before.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "e2e/prometheus_text.h"
#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;

// A connection past the game list that sent this watch message and read its first frame.
struct Spectator {
  Spectator(int port, const std::string& watch) {
    EXPECT_EQ(ws.Connect(port), 101u);
    EXPECT_TRUE(ws.Read().ok);  // the game list
    ws.Send(watch);
    first = ws.Read();
  }
  WsClient ws;
  WsMessage first;
};

double framesCompressed(int port) {
  return ParsePromText(Get(port, "/metrics").body).at("tirn_web_frames_compressed_total");
}

int frameNumberOf(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_object() && j["frameNumber"].is_number_integer() ? j["frameNumber"].get<int>() : -1;
}

TEST(CompressedWatching, GzipSpectatorsGetThePlayersMembersAndOthersGetText) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  WsClient player;
  ASSERT_EQ(player.Connect(server.port()), 101u);
  ASSERT_TRUE(player.Read().ok);
  player.Send(R"({"type":"join","name":"Gwen"})");
  WsMessage frame0 = player.Read();
  ASSERT_TRUE(frame0.ok && frame0.binary);

  Spectator zipped(server.port(), R"({"type":"watch","name":"Gwen","gzip":true})");
  const struct {
    const char* what;
    const char* watch;
  } textCases[] = {
      {"no gzip", R"({"type":"watch","name":"Gwen"})"},
      {"gzip false", R"({"type":"watch","name":"Gwen","gzip":false})"},
      {"gzip as a string", R"({"type":"watch","name":"Gwen","gzip":"true"})"},
      {"gzip as a number", R"({"type":"watch","name":"Gwen","gzip":1})"},
  };
  std::vector<std::unique_ptr<Spectator>> plain;
  for (const auto& c : textCases) plain.push_back(std::make_unique<Spectator>(server.port(), c.watch));

  // The replay of frame 0, then one frame per key, each compared across the spectators.
  // Each key's frame is compressed once, for the player and the compressed spectator.
  const double compressedBefore = framesCompressed(server.port());
  std::vector<WsMessage> playerFrames = {frame0};
  for (const char* keys : {"i", "\x1b", "."}) {
    player.Send(json{{"type", "key"}, {"keys", keys}}.dump());
    playerFrames.push_back(player.Read());
    ASSERT_TRUE(playerFrames.back().ok && playerFrames.back().binary);
  }
  EXPECT_EQ(framesCompressed(server.port()) - compressedBefore, 3);
  for (std::size_t n = 0; n < playerFrames.size(); ++n) {
    WsMessage z = n == 0 ? zipped.first : zipped.ws.Read();
    ASSERT_TRUE(z.ok) << "frame " << n;
    EXPECT_TRUE(z.binary) << "frame " << n;
    EXPECT_EQ(z.data, playerFrames[n].data) << "the player's member itself, frame " << n;
    const std::string inflated = gunzip(z.data);
    EXPECT_EQ(frameNumberOf(inflated), static_cast<int>(n));
    for (std::size_t i = 0; i < plain.size(); ++i) {
      WsMessage t = n == 0 ? plain[i]->first : plain[i]->ws.Read();
      ASSERT_TRUE(t.ok) << textCases[i].what << ", frame " << n;
      EXPECT_FALSE(t.binary) << textCases[i].what;
      EXPECT_EQ(t.data, inflated) << textCases[i].what << ", frame " << n;
    }
  }
}

// The demonstration game has no player to compress its frames: the hub does, for its
// compressed watchers only, and they inflate to what a text watcher of the same beat sees.
TEST(CompressedWatching, TheDemonstrationGameIsWatchedCompressedToo) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  Spectator zipped(server.port(), R"({"type":"watch","name":"the-crypt","gzip":true})");
  Spectator plain(server.port(), R"({"type":"watch","name":"the-crypt"})");
  ASSERT_TRUE(zipped.first.ok && plain.first.ok);
  EXPECT_TRUE(zipped.first.binary);
  EXPECT_FALSE(plain.first.binary);
  // Each reads on until both have seen the same beat (one comes every 340 ms).
  std::map<int, std::string> zippedBy, plainBy;
  zippedBy[frameNumberOf(gunzip(zipped.first.data))] = gunzip(zipped.first.data);
  plainBy[frameNumberOf(plain.first.data)] = plain.first.data;
  for (int i = 0; i < 4; ++i) {
    WsMessage z = zipped.ws.Read(), t = plain.ws.Read();
    ASSERT_TRUE(z.ok && t.ok);
    EXPECT_TRUE(z.binary);
    EXPECT_FALSE(t.binary);
    zippedBy[frameNumberOf(gunzip(z.data))] = gunzip(z.data);
    plainBy[frameNumberOf(t.data)] = t.data;
  }
  int same = 0;
  for (const auto& [n, text] : plainBy) {
    auto it = zippedBy.find(n);
    if (it == zippedBy.end()) continue;
    ++same;
    EXPECT_EQ(it->second, text) << "frame " << n;
  }
  EXPECT_GE(same, 3) << "the two watched the same beats";
}

}  // namespace
