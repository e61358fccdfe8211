#include "net/live/fair_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tirn {
namespace {

using namespace std::chrono_literals;
using Clock = FairSchedule::Clock;

// Takes jobs one at a time at `now`, finishing each before the next, and returns the labels
// in the order they ran.
std::vector<std::string> drain(FairSchedule& s, std::vector<std::string>& ran, Clock::time_point now) {
  while (auto t = s.Take(now)) {
    t->job();
    s.Finish(t->key);
  }
  return ran;
}

TEST(FairSchedule, AFloodFromOneKeyDelaysAnotherKeyByOneJobOnly) {
  FairSchedule s({.maxWaiting = 1000, .maxWaitingPerKey = 1000, .maxRunningPerKey = 1});
  std::vector<std::string> ran;
  auto job = [&](std::string label) { return [&ran, label] { ran.push_back(label); }; };
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(s.Push("flood", job("f" + std::to_string(i))));
  ASSERT_TRUE(s.Push("other", job("o0")));
  ASSERT_TRUE(s.Push("third", job("t0")));
  ASSERT_TRUE(s.Push("other", job("o1")));
  drain(s, ran, Clock::now());
  ASSERT_EQ(ran.size(), 103u);
  // The keys take turns in the order they first queued; the flood's own jobs keep their order.
  const std::vector<std::string> head = {"f0", "o0", "t0", "f1", "o1", "f2", "f3"};
  EXPECT_EQ(std::vector<std::string>(ran.begin(), ran.begin() + 7), head);
  EXPECT_EQ(ran.back(), "f99");
}

TEST(FairSchedule, AKeyRunsAtMostItsCapAtOnceWhileOthersGoOn) {
  FairSchedule s({.maxWaiting = 100, .maxWaitingPerKey = 100, .maxRunningPerKey = 2});
  auto nop = [] {};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.Push("a", nop));
  ASSERT_TRUE(s.Push("b", nop));
  auto now = Clock::now();
  // Many threads ask at once: "a" gets two, "b" its one, and then nothing may start.
  std::vector<std::string> keys;
  while (auto t = s.Take(now)) keys.push_back(t->key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(s.WaitingFor("a"), 3u);
  s.Finish("b");
  EXPECT_FALSE(s.Take(now)) << "b's ending frees no place for a";
  s.Finish("a");
  auto t = s.Take(now);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->key, "a");
}

TEST(FairSchedule, RefusesBeyondTheTotalAndEachKeysShare) {
  FairSchedule s({.maxWaiting = 3, .maxWaitingPerKey = 2, .maxRunningPerKey = 1});
  auto nop = [] {};
  EXPECT_TRUE(s.Push("a", nop));
  EXPECT_TRUE(s.Push("a", nop));
  EXPECT_FALSE(s.Push("a", nop)) << "a's share is full";
  EXPECT_TRUE(s.Push("b", nop));
  EXPECT_FALSE(s.Push("c", nop)) << "the queue is full";
  EXPECT_EQ(s.Waiting(), 3u);
  auto t = s.Take(Clock::now());  // a running job no longer waits: room again
  ASSERT_TRUE(t);
  EXPECT_TRUE(s.Push("c", nop));
  EXPECT_EQ(s.WaitingFor("c"), 1u);
}

TEST(FairSchedule, AHeldBackJobLetsTheOthersPassAndSaysWhenItIsReady) {
  FairSchedule s;
  std::vector<std::string> ran;
  auto t0 = Clock::now();
  ASSERT_TRUE(s.Push("a", [&] { ran.push_back("late"); }, t0 + 2s));
  ASSERT_TRUE(s.Push("a", [&] { ran.push_back("a-now"); }));
  ASSERT_TRUE(s.Push("b", [&] { ran.push_back("b-now"); }));
  drain(s, ran, t0);
  EXPECT_EQ(ran, (std::vector<std::string>{"a-now", "b-now"}));
  Clock::time_point wake;
  EXPECT_FALSE(s.Take(t0 + 1s, &wake));
  EXPECT_EQ(wake, t0 + 2s);
  drain(s, ran, t0 + 2s);
  EXPECT_EQ(ran.back(), "late");
  EXPECT_FALSE(s.Take(t0 + 3s, &wake));
  EXPECT_EQ(wake, Clock::time_point::max());
}

TEST(FairPool, RunsEveryJobAndOnDestructionTheHeldBackOnesAtOnce) {
  std::mutex mu;
  std::vector<std::string> ran;
  auto start = Clock::now();
  {
    FairPool pool(2, {}, "test-pool");
    std::promise<void> first;
    ASSERT_TRUE(pool.Push("a", [&] {
      std::lock_guard lock(mu);
      ran.push_back("a");
      first.set_value();
    }));
    first.get_future().wait();
    ASSERT_TRUE(pool.Push("b", [&] {
      std::lock_guard lock(mu);
      ran.push_back("held");
    }, Clock::now() + 1h));
    ASSERT_TRUE(pool.Push("b", [] { throw std::runtime_error("boom"); }));
  }
  EXPECT_LT(Clock::now() - start, 30s);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "held"}));
}

}  // namespace
}  // namespace tirn
