// A browser player's game as telnet spectators and the registry see it: text screens are
// rendered for text watchers only, and a join never takes over a live or reserved name.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "net/net_test_util.h"
#include "net/web/ws/web_play.h"

namespace tirn::web {
namespace {

using namespace std::chrono_literals;

class Collector final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    frames_.emplace_back(bytes);
    cv_.notify_all();
    return {bytes.size(), {}};
  }
  std::vector<std::string> waitFor(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 5s, [&] { return frames_.size() >= n; });
    return frames_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> frames_;
};

TEST(WebPlayWatchers, TextScreensAreRenderedForTextWatchersOnly) {
  testing::TempDir dir;
  auto registry = NewRegistry();
  auto play = WebPlay::Join(dir.file("saves"), registry, "ann", {}, nullptr, 1);
  ASSERT_NE(play, nullptr);
  play->FirstFrame();
  play->Keys(".");
  const std::shared_ptr<Hub>& hub = play->GameHub();
  EXPECT_TRUE(hub->LastFrame().empty()) << "an unwatched game renders no text";

  // A spectator who arrives while the player stands still is shown the game at once.
  auto text = std::make_shared<Collector>();
  auto unsubscribe = hub->Subscribe(text);
  std::vector<std::string> screens = text->waitFor(1);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].front(), '{');

  play->Keys(".");
  play->Keys(".");
  screens = text->waitFor(3);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_NE(screens[1], screens[0]) << "each key shows its turn";
  EXPECT_NE(screens[2], screens[1]);

  unsubscribe();
  const std::string lastShown = hub->LastFrame();
  play->Keys(".");
  EXPECT_EQ(hub->LastFrame(), lastShown) << "rendering stops with the last watcher";

  // The next spectator is not shown that stale screen but the game as it stands.
  auto late = std::make_shared<Collector>();
  auto unsubscribeLate = hub->Subscribe(late);
  screens = late->waitFor(1);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0], lastShown);
  unsubscribeLate();
}

TEST(WebPlayWatchers, AJoinNeverTakesALiveOrReservedName) {
  testing::TempDir dir;
  auto registry = NewRegistry();
  std::shared_ptr<Hub> bot = registry->OpenKind(kDemoGameName, GameKind::Bot);
  for (const char* name : {"the-crypt", "The-Crypt"}) {
    EXPECT_EQ(WebPlay::Join(dir.file("saves"), registry, name), nullptr) << name;
  }
  EXPECT_EQ(registry->Get(kDemoGameName), bot);

  // A name live elsewhere (another server's game with no save claim here) is refused too, and
  // the refused join leaves the save file free for when the name is.
  std::shared_ptr<Hub> other = registry->OpenKind("bob", GameKind::Telnet);
  EXPECT_EQ(WebPlay::Join(dir.file("saves"), registry, "bob"), nullptr);
  EXPECT_EQ(registry->Get("bob"), other);
  registry->Close("bob", other);
  auto bob = WebPlay::Join(dir.file("saves"), registry, "bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(registry->Get("bob"), bob->GameHub());
  bob.reset();
  EXPECT_EQ(registry->Get("bob"), nullptr);
}

}  // namespace
}  // namespace tirn::web
