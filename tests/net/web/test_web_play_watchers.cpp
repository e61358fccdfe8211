// A browser player's game as telnet spectators and the registry see it: text screens are
// rendered for text watchers only, and a join never takes over a live or reserved name.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "net/frame_collector.h"
#include "net/net_test_util.h"
#include "net/web/ws/web_play.h"
#include "util/metrics.h"

namespace tirn::web {
namespace {

using namespace std::chrono_literals;

using testing::FrameCollector;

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
  auto text = std::make_shared<FrameCollector>();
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
  auto late = std::make_shared<FrameCollector>();
  auto unsubscribeLate = hub->Subscribe(late);
  screens = late->waitFor(1);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0], lastShown);
  unsubscribeLate();
}

// A web watcher's connection as the hub sees it: every send is over at once.
class InstantSink final : public FrameSink {
 public:
  void Send(Frame frame, Done done) override {
    {
      std::lock_guard lock(mu_);
      got_.push_back(std::move(frame));
    }
    done(true);
  }
  std::vector<Frame> got() {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::vector<Frame> got_;
};

// However many watch, text or compressed, a key costs one serialisation and one compression,
// and every watcher of a kind is handed the player's very bytes.
TEST(WebPlayWatchers, ManyWatchersCostOneEncodingAndOneCompressionPerFrame) {
  testing::TempDir dir;
  auto play = WebPlay::Join(dir.file("saves"), NewRegistry(), "ann", {}, nullptr, 1);
  ASSERT_NE(play, nullptr);
  play->FirstFrame()->Gzip();
  const std::shared_ptr<Hub>& hub = play->GameHub();
  constexpr int kEach = 50;
  std::vector<std::shared_ptr<InstantSink>> text, zipped;
  std::vector<Hub::Unsubscribe> leave;
  for (int i = 0; i < kEach; ++i) {
    text.push_back(std::make_shared<InstantSink>());
    leave.push_back(hub->SubscribeJSON(std::shared_ptr<FrameSink>(text.back())));
    zipped.push_back(std::make_shared<InstantSink>());
    leave.push_back(hub->SubscribeGzip(std::shared_ptr<FrameSink>(zipped.back())));
  }

  metrics::Metrics& m = metrics::Get();
  const std::uint64_t encoded = m.framesEncoded.Value();
  const std::uint64_t compressed = m.framesCompressed.Value();
  const std::uint64_t spectatorText = m.spectatorFrames[0].Value();
  const std::uint64_t spectatorGzip = m.spectatorFrames[1].Value();
  constexpr int kKeys = 6;
  std::vector<SharedFrame> frames;
  for (int k = 0; k < kKeys; ++k) {
    frames.push_back(play->Keys(k % 2 ? "i" : "\x1b"));
    ASSERT_NE(frames.back()->Gzip(), nullptr);  // what the player's connection sends
  }
  EXPECT_EQ(m.framesEncoded.Value() - encoded, std::uint64_t{kKeys});
  EXPECT_EQ(m.framesCompressed.Value() - compressed, std::uint64_t{kKeys});
  EXPECT_EQ(m.spectatorFrames[0].Value() - spectatorText, std::uint64_t{kKeys * kEach});
  EXPECT_EQ(m.spectatorFrames[1].Value() - spectatorGzip, std::uint64_t{kKeys * kEach});

  for (int i = 0; i < kEach; ++i) {
    std::vector<FrameSink::Frame> t = text[i]->got(), z = zipped[i]->got();
    ASSERT_EQ(t.size(), kKeys + 1u) << "the replayed frame 0, then one per key";
    ASSERT_EQ(z.size(), kKeys + 1u);
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(t[k + 1].get(), frames[k]->Text().get());
      EXPECT_EQ(z[k + 1].get(), frames[k]->Gzip().get());
    }
  }
  for (auto& l : leave) l();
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
