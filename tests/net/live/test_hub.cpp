#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/gzip_test_util.h"
#include "net/live/hub.h"
#include "util/metrics.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

// Records every frame; tests wait on it instead of sleeping.
class CollectingSink : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    frames_.emplace_back(bytes);
    cv_.notify_all();
    return {bytes.size(), {}};
  }
  // The frames once at least n have arrived (or whatever came within two seconds).
  std::vector<std::string> waitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, 2s, [&] { return frames_.size() >= n; });
    return frames_;
  }
  std::vector<std::string> now() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> frames_;
};

// A connection that stopped draining: every write blocks until the test releases it.
class StuckSink : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    std::unique_lock<std::mutex> lock(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return {bytes.size(), {}};
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, 2s, [&] { return entered_ > 0; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool released_ = false;
};

class FailingSink : public Writer {
 public:
  WriteResult Write(std::string_view) override {
    ++attempts;
    return {0, "broken pipe"};
  }
  std::atomic<int> attempts{0};
};

// Waits until cond holds, for at most two seconds.
template <typename Cond>
bool eventually(Cond cond) {
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(Hub, NewWatcherGetsOnlyTheLastFrameThenLiveOnes) {
  Hub hub;
  auto early = std::make_shared<CollectingSink>();
  auto unsubEarly = hub.Subscribe(early);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(early->now().empty()) << "nothing to replay before the first frame";

  hub.Write("one");
  hub.Write("two");
  auto late = std::make_shared<CollectingSink>();
  auto unsubLate = hub.Subscribe(late);
  hub.Write("three");

  EXPECT_EQ(early->waitFor(3), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(late->waitFor(2), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(hub.LastFrame(), "three");
  unsubEarly();
  unsubLate();
}

TEST(Hub, TextAndJSONChannelsStayApart) {
  Hub hub;
  hub.Write("text-0");
  hub.WriteJSON("{\"n\":0}");
  auto text = std::make_shared<CollectingSink>();
  auto json = std::make_shared<CollectingSink>();
  auto u1 = hub.Subscribe(text);
  auto u2 = hub.SubscribeJSON(json);
  hub.Write("text-1");
  hub.WriteJSON("{\"n\":1}");

  EXPECT_EQ(text->waitFor(2), (std::vector<std::string>{"text-0", "text-1"}));
  EXPECT_EQ(json->waitFor(2), (std::vector<std::string>{"{\"n\":0}", "{\"n\":1}"}));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(text->now().size(), 2u);
  EXPECT_EQ(json->now().size(), 2u);
  EXPECT_EQ(hub.WatcherCount(false), 1u);
  EXPECT_EQ(hub.WatcherCount(true), 1u);
  u1();
  u2();
}

TEST(Hub, FailingWatcherIsDroppedAndTheWriterStillSucceeds) {
  Hub hub;
  auto bad = std::make_shared<FailingSink>();
  auto good = std::make_shared<CollectingSink>();
  std::atomic<int> drops{0};
  auto u1 = hub.Subscribe(bad, [&] { ++drops; });
  auto u2 = hub.Subscribe(good);

  WriteResult r = hub.Write("frame");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.written, 5u);
  EXPECT_TRUE(eventually([&] { return bad->attempts > 0; }));
  EXPECT_TRUE(eventually([&] { return hub.WatcherCount(false) == 1; }));
  EXPECT_EQ(drops, 1);

  hub.Write("next");
  EXPECT_EQ(good->waitFor(2), (std::vector<std::string>{"frame", "next"}));
  EXPECT_EQ(bad->attempts, 1) << "a dropped watcher gets no more frames";
  u1();  // leaving after being dropped is harmless
  u2();
}

TEST(Hub, StuckWatcherNeverBlocksTheWriterOrTheOthers) {
  Hub hub(HubLimits{4, 10s});
  auto stuck = std::make_shared<StuckSink>();
  auto good = std::make_shared<CollectingSink>();
  std::atomic<int> drops{0};
  auto u1 = hub.Subscribe(stuck, [&] { ++drops; });
  auto u2 = hub.Subscribe(good);

  // Run the writer on its own thread so that a hub that blocks fails the test instead of
  // hanging it. It keeps pace with the healthy watcher, which therefore never lags.
  auto writer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 50; ++i) {
      hub.Write("f" + std::to_string(i));
      good->waitFor(static_cast<std::size_t>(i) + 1);
    }
  });
  ASSERT_EQ(writer.wait_for(5s), std::future_status::ready) << "the writer blocked on a stuck watcher";

  auto got = good->waitFor(50);
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], "f" + std::to_string(i));
  EXPECT_EQ(hub.WatcherCount(false), 1u);
  EXPECT_EQ(drops, 1);
  stuck->release();
  u1();
  u2();
}

TEST(Hub, WatcherStuckPastTheDeadlineIsDroppedAtTheNextFrame) {
  Hub hub(HubLimits{8, 30ms});
  auto stuck = std::make_shared<StuckSink>();
  std::atomic<int> drops{0};
  auto unsub = hub.Subscribe(stuck, [&] { ++drops; });
  hub.Write("first");
  stuck->waitEntered();
  hub.Write("second");  // queued: the deadline has not passed yet
  EXPECT_EQ(hub.WatcherCount(false), 1u);
  std::this_thread::sleep_for(60ms);
  hub.Write("third");
  EXPECT_EQ(hub.WatcherCount(false), 0u);
  EXPECT_EQ(drops, 1);
  stuck->release();
  unsub();
}

TEST(Hub, ReplayNeverOvertakesOrFollowsLiveFrames) {
  // Frames are numbered; whatever moment a watcher joins at, it must see consecutive
  // numbers, the first being the replayed frame.
  Hub hub(HubLimits{100000, 10s});
  hub.Write("0");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 3000; ++i) hub.Write(std::to_string(i));
    done = true;
  });
  std::vector<std::shared_ptr<CollectingSink>> sinks;
  std::vector<Hub::Unsubscribe> unsubs;
  while (!done && sinks.size() < 50) {
    sinks.push_back(std::make_shared<CollectingSink>());
    unsubs.push_back(hub.Subscribe(sinks.back()));
    std::this_thread::yield();
  }
  writer.join();
  for (auto& sink : sinks) {
    ASSERT_TRUE(eventually([&] { return !sink->now().empty() && sink->now().back() == "3000"; }));
    auto frames = sink->now();
    for (std::size_t i = 1; i < frames.size(); ++i) {
      ASSERT_EQ(std::stoi(frames[i]), std::stoi(frames[i - 1]) + 1) << "at index " << i;
    }
  }
  for (auto& u : unsubs) u();
}

TEST(Hub, UnsubscribedWatcherGetsNothingMore) {
  auto sink = std::make_shared<CollectingSink>();
  Hub::Unsubscribe unsub;
  {
    Hub hub;
    unsub = hub.Subscribe(sink);
    hub.Write("a");
    EXPECT_EQ(sink->waitFor(1).size(), 1u);
    unsub();
    unsub();
    EXPECT_EQ(hub.WatcherCount(false), 0u);
    hub.Write("b");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(sink->now(), std::vector<std::string>{"a"});
    unsub = hub.Subscribe(sink);
  }
  unsub();  // the hub is gone: leaving must still be safe
}

// An asynchronous sink whose sends finish only when the test says so.
class HeldSink final : public FrameSink {
 public:
  void Send(Frame frame, Done done) override {
    std::lock_guard<std::mutex> lock(mu);
    sent.push_back(*frame);
    texts.push_back(frame);
    pending.push_back(std::move(done));
  }
  // Finishes the oldest send still open.
  void finish(bool ok) {
    Done d;
    {
      std::lock_guard<std::mutex> lock(mu);
      d = std::move(pending.front());
      pending.erase(pending.begin());
    }
    d(ok);
  }
  std::mutex mu;
  std::vector<std::string> sent;
  std::vector<Frame> texts;  // the very texts handed over
  std::vector<Done> pending;
};

// A JSON frame handed over as a shared text reaches every watcher, and a late one as the
// last frame, as that same text: a thousand spectators cost no copy of it.
TEST(Hub, SharedJSONFramesReachEveryWatcherUncopied) {
  Hub hub;
  auto first = std::make_shared<HeldSink>();
  auto second = std::make_shared<HeldSink>();
  auto unsubFirst = hub.SubscribeJSON(std::shared_ptr<FrameSink>(first));
  auto unsubSecond = hub.SubscribeJSON(std::shared_ptr<FrameSink>(second));
  auto frame = std::make_shared<const std::string>(R"({"frame":1})");
  hub.WriteJSON(frame);
  ASSERT_EQ(first->texts.size(), 1u);
  ASSERT_EQ(second->texts.size(), 1u);
  EXPECT_EQ(first->texts[0].get(), frame.get());
  EXPECT_EQ(second->texts[0].get(), frame.get());
  EXPECT_EQ(hub.LastJSON(), *frame);
  auto late = std::make_shared<HeldSink>();
  auto unsubLate = hub.SubscribeJSON(std::shared_ptr<FrameSink>(late));
  ASSERT_EQ(late->texts.size(), 1u);
  EXPECT_EQ(late->texts[0].get(), frame.get());
  hub.WriteJSON(FrameSink::Frame{});  // nothing to send
  EXPECT_EQ(hub.LastJSON(), *frame);
  unsubFirst();
  unsubSecond();
  unsubLate();
}

// Compressed watchers share one gzip member per frame, made once however many they are and
// not at all while none watches; text watchers beside them get the text as before.
TEST(Hub, CompressedWatchersShareOneGzipMemberPerFrame) {
  const metrics::Counter& compressed = metrics::Get().framesCompressed;
  Hub hub;
  auto text = std::make_shared<HeldSink>();
  auto unsubText = hub.SubscribeJSON(std::shared_ptr<FrameSink>(text));
  std::uint64_t before = compressed.Value();
  hub.WriteJSON(EncodedFrame::Of(R"({"frameNumber":0})"));
  EXPECT_EQ(compressed.Value(), before) << "nothing is compressed for text watchers";

  std::vector<std::shared_ptr<HeldSink>> zipped;
  std::vector<Hub::Unsubscribe> leave;
  for (int i = 0; i < 3; ++i) {
    zipped.push_back(std::make_shared<HeldSink>());
    leave.push_back(hub.SubscribeGzip(std::shared_ptr<FrameSink>(zipped.back())));
  }
  EXPECT_EQ(hub.WatcherCount(true), 4u);
  // The newcomers were replayed the last frame, compressed once for the three of them.
  EXPECT_EQ(compressed.Value(), before + 1);
  for (const auto& z : zipped) {
    ASSERT_EQ(z->texts.size(), 1u);
    EXPECT_EQ(z->texts[0].get(), zipped[0]->texts[0].get());
    EXPECT_TRUE(IsGzipMember(*z->texts[0]));
    EXPECT_EQ(test::inflateGzipMember(*z->texts[0]), R"({"frameNumber":0})");
    z->finish(true);
  }
  text->finish(true);

  SharedEncodedFrame frame = EncodedFrame::Of(R"({"frameNumber":1})");
  before = compressed.Value();
  hub.WriteJSON(frame);
  EXPECT_EQ(compressed.Value(), before + 1);
  ASSERT_NE(frame->Gzip(), nullptr);
  EXPECT_EQ(compressed.Value(), before + 1) << "the owner (a player's connection) takes the same member";
  for (const auto& z : zipped) {
    ASSERT_EQ(z->texts.size(), 2u);
    EXPECT_EQ(z->texts[1].get(), frame->Gzip().get());
  }
  ASSERT_EQ(text->texts.size(), 2u);
  EXPECT_EQ(text->texts[1].get(), frame->Text().get());
  EXPECT_EQ(hub.LastJSON(), *frame->Text());

  // With only compressed watchers left the game still wants its JSON frames.
  unsubText();
  EXPECT_TRUE(hub.WantsJSONOrForgetFrame());
  for (auto& l : leave) l();
  EXPECT_FALSE(hub.WantsJSONOrForgetFrame());
}

TEST(Hub, AsynchronousSinksGetOneFrameAtATimeInOrderAndLeaveOnAFailedSend) {
  Hub hub;
  hub.Write("replayed");
  auto sink = std::make_shared<HeldSink>();
  std::atomic<int> drops{0};
  auto unsub = hub.Subscribe(std::shared_ptr<FrameSink>(sink), [&] { ++drops; });
  hub.Write("one");
  hub.Write("two");
  EXPECT_EQ(sink->sent, std::vector<std::string>{"replayed"}) << "no second send before the first is done";
  sink->finish(true);
  EXPECT_EQ(sink->sent, (std::vector<std::string>{"replayed", "one"}));
  sink->finish(false);
  EXPECT_EQ(hub.WatcherCount(false), 0u);
  EXPECT_EQ(drops, 1);
  hub.Write("three");
  EXPECT_EQ(sink->sent.size(), 2u) << "nothing more after the failed send";
  unsub();
}

// A game that renders text only while watched: the hub counts text watchers for it without
// a lock, and a first text watcher gets a frame made on request, never the stale stored one.
TEST(Hub, TextOnDemandCountsTextWatchersAndRendersForTheFirstOne) {
  Hub hub;
  int requests = 0;
  std::string current = "screen-1";
  hub.SetTextRequest([&] {
    ++requests;
    hub.Write(current);  // what a game does: render under its own lock, write back here
  });
  EXPECT_FALSE(hub.WantsText());
  hub.Write("stale");  // say a frame from before the last watcher left

  auto json = std::make_shared<CollectingSink>();
  auto unsubJSON = hub.SubscribeJSON(json);
  EXPECT_FALSE(hub.WantsText()) << "JSON watchers do not ask for text";
  EXPECT_EQ(requests, 0);

  auto first = std::make_shared<CollectingSink>();
  auto unsubFirst = hub.Subscribe(first);
  EXPECT_TRUE(hub.WantsText());
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(first->waitFor(1), std::vector<std::string>{"screen-1"});

  // Frames are current while someone watches: the next watcher gets the stored one.
  auto second = std::make_shared<CollectingSink>();
  auto unsubSecond = hub.Subscribe(second);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(second->waitFor(1), std::vector<std::string>{"screen-1"});

  unsubFirst();
  EXPECT_TRUE(hub.WantsText());
  unsubSecond();
  unsubSecond();  // twice is harmless and counts once
  EXPECT_FALSE(hub.WantsText());

  // Keys went unrendered meanwhile; the next watcher is shown the game as it is now.
  current = "screen-9";
  auto third = std::make_shared<CollectingSink>();
  auto unsubThird = hub.Subscribe(third);
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(third->waitFor(1), std::vector<std::string>{"screen-9"});
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(third->now().size(), 1u);

  // A watcher dropped for a failed write stops counting at the next frame.
  auto failing = std::make_shared<FailingSink>();
  unsubThird();
  auto unsubFailing = hub.Subscribe(failing);
  EXPECT_TRUE(hub.WantsText());
  ASSERT_TRUE(eventually([&] { return failing->attempts > 0; }));
  hub.Write("next");
  EXPECT_FALSE(hub.WantsText());
  unsubFailing();
  unsubJSON();
}

TEST(Hub, ClearingTheTextRequestWaitsForOneUnderWay) {
  Hub hub;
  std::mutex mu;
  std::condition_variable cv;
  bool inRequest = false, release = false, cleared = false;
  hub.SetTextRequest([&] {
    std::unique_lock lock(mu);
    inRequest = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  auto sink = std::make_shared<CollectingSink>();
  std::thread watcher([&] { hub.Subscribe(sink)(); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return inRequest; }));
  }
  std::thread owner([&] {
    hub.SetTextRequest({});
    std::lock_guard lock(mu);
    cleared = true;
  });
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(mu);
    EXPECT_FALSE(cleared) << "the game could go while its request still runs";
    release = true;
    cv.notify_all();
  }
  owner.join();
  watcher.join();
  EXPECT_TRUE(cleared);

  // Cleared, the hub is a plain one again: a newcomer gets the stored frame, no request.
  hub.Write("kept");
  auto late = std::make_shared<CollectingSink>();
  auto unsub = hub.Subscribe(late);
  EXPECT_EQ(late->waitFor(1), std::vector<std::string>{"kept"});
  unsub();
}

}  // namespace
}  // namespace tirn
