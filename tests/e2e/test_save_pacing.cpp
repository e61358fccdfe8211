// Web games that save at most once per -savedelay: what reaches the disk when the player
// leaves, when the server is told to stop, and when it is killed outright.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Plays `keys` one message at a time; returns the last frame (null if a frame did not come).
json playFrame(WsClient& c, const std::string& keys) {
  json frame;
  for (char k : keys) {
    if (!c.Send(json{{"type", "key"}, {"keys", std::string(1, k)}}.dump())) return nullptr;
    WsMessage m = c.Read();
    if (!m.ok) return nullptr;
    frame = json::parse(m.text(), nullptr, false);
  }
  return frame;
}

// Connects and joins as `name`; false when the frame of the joined game did not come.
bool joinAs(WsClient& c, int port, const std::string& name) {
  if (c.Connect(port) != 101u || !c.Read().ok) return false;  // the game list comes first
  c.Send(json{{"type", "join"}, {"name", name}}.dump());
  return c.Read().ok;
}

std::string savePath(const WebServerRun& s, const std::string& name) { return s.saveDir() + "/" + name + ".json"; }

// Waits until the save of `name` shows `turn` (or the time is up); returns the last turn read.
long long waitForSavedTurn(const std::string& path, long long turn, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  long long saved = savedTurns(path);
  while (saved != turn && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    saved = savedTurns(path);
  }
  return saved;
}

TEST(SavePacing, KeysThenADisconnectLeaveEveryKeyInTheSave) {
  // With a long delay only the save made at the disconnect can hold the last keys.
  for (const char* delay : {"1s", "30s"}) {
    WebServerRun server({"-savedelay", delay});
    ASSERT_TRUE(server.Ready()) << server.Log();
    long long last = -1;
    {
      WsClient c;
      ASSERT_TRUE(joinAs(c, server.port(), "ivy")) << delay;
      json frame = playFrame(c, "..hjkl..");
      ASSERT_TRUE(frame.is_object()) << delay;
      // A run that ended (the player killed) leaves no save at all.
      last = frame["player"]["hp"].get<int>() > 0 ? frame["hud"]["turn"].get<long long>() : -1;
      c.Drop();
    }
    EXPECT_EQ(waitForSavedTurn(savePath(server, "ivy"), last, 5s), last) << delay << "\n" << server.Log();
  }
}

TEST(SavePacing, StoppingTheServerWritesEveryUnsavedGame) {
  WebServerRun server({"-savedelay", "60s"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::vector<std::string> names = {"ann", "bob", "cy"};
  std::vector<std::unique_ptr<WsClient>> players;
  std::vector<long long> turns;  // -1: the run ended, which leaves no save
  for (std::size_t i = 0; i < names.size(); ++i) {
    players.push_back(std::make_unique<WsClient>());
    ASSERT_TRUE(joinAs(*players.back(), server.port(), names[i]));
    json last = playFrame(*players.back(), std::string(i + 2, '.'));
    ASSERT_TRUE(last.is_object());
    turns.push_back(last["player"]["hp"].get<int>() > 0 ? last["hud"]["turn"].get<long long>() : -1);
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(20s), 0) << server.Log();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(savedTurns(savePath(server, names[i])), turns[i]) << names[i] << "\n" << server.Log();
  }
}

// A game played without pause is killed at a moment of no importance: the save it leaves
// may lack only what was played in the last delay. The check allows the pacer's look-in
// interval and a busy machine's lag on top of the delay.
TEST(SavePacing, AKilledServerLosesAtMostTheDelay) {
  constexpr auto kDelay = 1000ms;
  constexpr auto kSlack = 600ms;
  for (auto playFor : {1500ms, 2300ms, 3100ms}) {
    WebServerRun server({"-savedelay", "1s"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    WsClient c;
    ASSERT_TRUE(joinAs(c, server.port(), "kit"));
    std::vector<std::pair<Clock::time_point, long long>> seen;  // when each turn was shown
    const auto start = Clock::now();
    bool resting = true;
    bool ended = false;  // the player was killed: an ended run leaves no save
    while (Clock::now() - start < playFor) {
      std::this_thread::sleep_for(20ms);
      // A run that ends deletes its save: a hurt player stops and waits out the time.
      if (!resting) continue;
      json frame = playFrame(c, ".");
      ASSERT_TRUE(frame.is_object());
      seen.emplace_back(Clock::now(), frame["hud"]["turn"].get<long long>());
      resting = frame["player"]["hp"].get<int>() * 2 > frame["player"]["maxHp"].get<int>();
      ended = frame["player"]["hp"].get<int>() <= 0;
    }
    const auto killedAt = Clock::now();
    server.Signal(SIGKILL);
    server.Wait();
    long long owed = 0;  // the latest turn shown at least delay + slack before the kill
    for (const auto& [at, turn] : seen) {
      if (at + kDelay + kSlack <= killedAt) owed = turn;
    }
    long long saved = savedTurns(savePath(server, "kit"));
    if (ended) {
      EXPECT_EQ(saved, -1) << "a killed player's run left a save";
      continue;
    }
    EXPECT_GE(saved, owed) << "played for " << playFor.count() << " ms, last turn " << seen.back().second;
    EXPECT_LE(saved, seen.back().second);
  }
}

}  // namespace
