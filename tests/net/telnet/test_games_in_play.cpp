// The set of telnet games in play that a stopping server ends and waits for.
#include "net/telnet/games_in_play.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tirn {
namespace {

using namespace std::chrono_literals;

// Games on threads of their own, each waiting to be told to stop, then taking `saveTime` to
// save before it leaves, as a telnet session does.
struct Games {
  GamesInPlay set;
  std::vector<std::jthread> threads;
  std::atomic<int> saved{0};

  void start(int n, std::chrono::milliseconds saveTime) {
    for (int i = 0; i < n; ++i) {
      auto stop = std::make_shared<std::atomic<bool>>(false);
      GamesInPlay::Id id = set.Enter([stop] { *stop = true; });
      threads.emplace_back([this, stop, id, saveTime] {
        while (!*stop) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(saveTime);
        ++saved;
        set.Leave(id);
      });
    }
  }
};

TEST(GamesInPlay, StopAllEndsEveryGameAndWaitsUntilEachHasSaved) {
  Games g;
  g.start(5, 20ms);
  GamesInPlay::Stopped s = g.set.StopAll(10s);
  EXPECT_EQ(s.games, 5);
  EXPECT_EQ(s.unfinished, 0);
  EXPECT_EQ(g.saved, 5) << "StopAll returned before every game had left";
}

TEST(GamesInPlay, WithNoGamesStopAllReturnsAtOnce) {
  GamesInPlay set;
  GamesInPlay::Id id = set.Enter([] {});
  set.Leave(id);  // a game that ended on its own
  auto start = std::chrono::steady_clock::now();
  GamesInPlay::Stopped s = set.StopAll(10s);
  EXPECT_EQ(s.games, 0);
  EXPECT_EQ(s.unfinished, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(GamesInPlay, AGameThatStartsWhileTheServerStopsIsStoppedAtOnce) {
  GamesInPlay set;
  EXPECT_EQ(set.StopAll(0ms).games, 0);
  bool stopped = false;
  GamesInPlay::Id id = set.Enter([&stopped] { stopped = true; });
  EXPECT_TRUE(stopped);
  GamesInPlay::Stopped s = set.StopAll(0ms);
  EXPECT_EQ(s.games, 1);
  EXPECT_EQ(s.unfinished, 1);
  set.Leave(id);
  EXPECT_EQ(set.StopAll(0ms).unfinished, 0);
}

TEST(GamesInPlay, AGameStillSavingWhenTheTimeIsUpIsReported) {
  GamesInPlay set;
  std::atomic<bool> told{false};
  set.Enter([&told] { told = true; });  // told, but it never leaves
  GamesInPlay::Stopped s = set.StopAll(50ms);
  EXPECT_TRUE(told);
  EXPECT_EQ(s.games, 1);
  EXPECT_EQ(s.unfinished, 1);
}

}  // namespace
}  // namespace tirn
