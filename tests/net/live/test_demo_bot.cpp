#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/frame_collector.h"
#include "net/live/demo_bot.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

Int frameNumberOf(const std::string& json) { return nlohmann::json::parse(json).at("frameNumber").get<Int>(); }

using testing::FrameCollector;

TEST(DemoBot, PublishedAsBotGameWithFirstFrames) {
  auto registry = NewRegistry();
  {
    DemoBot bot(registry);
    auto games = registry->Games();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].Name, "the-crypt");
    EXPECT_EQ(games[0].Kind, GameKind::Bot);
    EXPECT_EQ(games[0].Hub, bot.GameHub());
    EXPECT_EQ(frameNumberOf(bot.GameHub()->LastJSON()), 0);
  }
  EXPECT_EQ(registry->Get("the-crypt"), nullptr);
}

TEST(DemoBot, ScreensAreRenderedOnlyWhileATextWatcherWatches) {
  auto registry = NewRegistry();
  DemoBot bot(registry);
  bot.Game().WithGame([](GameState& gs) { gs.Player.MaxHitPoints = gs.Player.HitPoints = 100000; });
  const auto t0 = DemoBot::Clock::now();
  bot.Tick(t0);
  EXPECT_TRUE(bot.GameHub()->LastFrame().empty()) << "nobody watches the text";

  // A watcher who arrives between two beats is shown the game at once, then every move.
  auto text = std::make_shared<FrameCollector>();
  auto unsubscribe = bot.GameHub()->Subscribe(text);
  ASSERT_EQ(text->waitFor(1).size(), 1u);
  bot.Tick(t0 + 340ms);
  bot.Tick(t0 + 680ms);
  const std::vector<std::string> screens = text->waitFor(3);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens.back(), bot.Game().Frame());
  unsubscribe();
}

TEST(DemoBot, ALostEntryIsListedAgainAtTheNextBeat) {
  auto registry = NewRegistry();
  DemoBot bot(registry);
  registry->Close("the-crypt", bot.GameHub());
  bot.Tick(DemoBot::Clock::now());
  EXPECT_EQ(registry->Get("the-crypt"), bot.GameHub());
}

TEST(DemoBot, EachBeatIsOneNumberedMove) {
  auto registry = NewRegistry();
  DemoBot bot(registry);
  Int turnBefore = 0;
  // A new hero can die within a few moves; this one cannot, so every beat is a move.
  bot.Game().WithGame([&](GameState& gs) {
    turnBefore = gs.Turns();
    gs.Player.MaxHitPoints = gs.Player.HitPoints = 100000;
  });
  const auto t0 = DemoBot::Clock::now();
  for (Int n = 1; n <= 5; ++n) {
    bot.Tick(t0 + n * 340ms);
    EXPECT_EQ(bot.FrameNumber(), n);
    EXPECT_EQ(frameNumberOf(bot.GameHub()->LastJSON()), n);
  }
  Int turnAfter = 0;
  bot.Game().WithGame([&](GameState& gs) { turnAfter = gs.Turns(); });
  EXPECT_GT(turnAfter, turnBefore);
  EXPECT_FALSE(bot.Game().Over());
}

TEST(DemoBot, FinishedGameStaysOnScreenThenANewOneStarts) {
  auto registry = NewRegistry();
  DemoBot bot(registry, {.step = 340ms, .restartAfter = 3000ms});
  const auto t0 = DemoBot::Clock::now();
  bot.Tick(t0);
  bot.Game().WithGame([](GameState& gs) { gs.Player.Dead = true; });
  const std::string lastJSON = bot.GameHub()->LastJSON();

  for (auto at : {0ms, 340ms, 2999ms}) {
    bot.Tick(t0 + 340ms + at);
    EXPECT_EQ(bot.FrameNumber(), 1) << at.count();
    EXPECT_EQ(bot.GameHub()->LastJSON(), lastJSON);
  }
  bot.Tick(t0 + 340ms + 3000ms);
  EXPECT_EQ(bot.FrameNumber(), 2);
  const auto frame = nlohmann::json::parse(bot.GameHub()->LastJSON());
  EXPECT_EQ(frame["frameNumber"], 2);
  EXPECT_FALSE(frame["state"]["gameOver"]);

  bot.Tick(t0 + 340ms + 3340ms);
  EXPECT_EQ(bot.FrameNumber(), 3);
}

TEST(DemoBot, RunningBotFeedsWatchersInOrderAndStops) {
  auto registry = NewRegistry();
  // Beats far enough apart that a watcher thread starved on a busy machine does not fill its
  // queue and get dropped.
  std::jthread running = StartDemoBot(registry, {.step = 20ms});
  // Listed at once: a spectator who comes as soon as the server listens finds the game.
  std::shared_ptr<Hub> hub = registry->Get("the-crypt");
  ASSERT_NE(hub, nullptr);

  auto json = std::make_shared<FrameCollector>();
  auto text = std::make_shared<FrameCollector>();
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  auto unsubscribeJSON = hub->SubscribeJSON(json, [dropped] { *dropped = true; });
  auto unsubscribeText = hub->Subscribe(text);
  const std::vector<std::string> frames = json->waitFor(6);
  ASSERT_GE(frames.size(), 6u) << (*dropped ? "the hub dropped the watcher for falling behind" : "");
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frameNumberOf(frames[i]), frameNumberOf(frames[i - 1]) + 1);
  }
  const std::vector<std::string> screens = text->waitFor(3);
  ASSERT_GE(screens.size(), 3u);
  for (const std::string& s : screens) EXPECT_NE(s.front(), '{');  // screens, not JSON
  unsubscribeJSON();
  unsubscribeText();

  running.request_stop();
  running.join();
  EXPECT_EQ(registry->Get("the-crypt"), nullptr);
}

TEST(DemoBot, StopEndsTheWaitForTheNextBeat) {
  auto registry = NewRegistry();
  auto stopped = std::async(std::launch::async, [registry] {
    std::jthread running = StartDemoBot(registry, {.step = std::chrono::hours(1)});
    running.request_stop();
  });  // the jthread joins as it goes out of scope
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(registry->Get("the-crypt"), nullptr);
}

}  // namespace
}  // namespace tirn
