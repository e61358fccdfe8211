// The terminal replay's pace and keys, against a scripted key source.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "play/replay.h"

namespace tirn {
namespace {

using std::chrono::milliseconds;

// Frames at the given recording times, named "<i>".
NextReplayFrame framesAt(std::vector<double> times) {
  auto i = std::make_shared<std::size_t>(0);
  return [times, i](ReplayFrame& f) {
    if (*i >= times.size()) return false;
    f.time = times[*i];
    f.bytes = "<" + std::to_string(*i) + ">";
    ++*i;
    return true;
  };
}

// Answers each wait with the next scripted key (kReplayNoKey after waiting the time out),
// and notes every wait asked for and what had been shown by then.
struct Script {
  std::deque<int> keys;
  std::vector<long long> waits;
  std::vector<std::string> shownAtWait;
  StringWriter out;
  ReplayIO io{out, [this](milliseconds wait) { return next(wait); }, [] { return 30; }, milliseconds(2000)};

  int next(milliseconds wait) {
    waits.push_back(wait.count());
    shownAtWait.push_back(out.data);
    if (keys.empty() || keys.front() == kReplayNoKey) {
      if (!keys.empty()) keys.pop_front();
      std::this_thread::sleep_for(wait);
      return kReplayNoKey;
    }
    int k = keys.front();
    keys.pop_front();
    return k;
  }
};

TEST(ReplaySpeed, DoublesAndHalvesWithinOneSixteenthAndSixteen) {
  double s = 1;
  for (int i = 0; i < 10; ++i) s = FasterReplaySpeed(s);
  EXPECT_EQ(s, 16);
  for (int i = 0; i < 10; ++i) s = SlowerReplaySpeed(s);
  EXPECT_EQ(s, 1.0 / 16);
  EXPECT_EQ(ReplaySpeedText(1.0 / 16), "1/16x");
  EXPECT_EQ(ReplaySpeedText(4), "4x");
  std::string line = ReplayStatusText(2, true, 12.25, 7);
  EXPECT_NE(line.find("paused"), std::string::npos);
  EXPECT_NE(line.find("12.2s"), std::string::npos);
  EXPECT_NE(line.find("frame 7"), std::string::npos);
}

TEST(Replay, WaitsTheRecordedPausesWithLongOnesCut) {
  Script s;
  s.io.maxPause = milliseconds(50);
  ReplayOutcome o = PlayRecording(framesAt({100.0, 100.02, 107.0, 107.0}), s.io);
  EXPECT_EQ(o.frames, 4u);
  EXPECT_NEAR(o.seconds, 7.0, 1e-9);
  ASSERT_GE(s.waits.size(), 2u);
  EXPECT_NEAR(s.waits[0], 20, 1);  // 0.02 s as recorded
  EXPECT_NEAR(s.waits.back(), 50, 1);  // 6.98 s cut to the limit; the last frame had no pause
  std::string shown = s.out.data;
  EXPECT_LT(shown.find("<0>"), shown.find("<1>"));
  EXPECT_LT(shown.find("<2>"), shown.find("<3>"));
  // Every frame is followed by the status line on the last row, cursor saved and restored.
  EXPECT_NE(shown.find("<3>\x1b" "7\x1b[30;1H"), std::string::npos);
  EXPECT_NE(shown.find("frame 4"), std::string::npos);
}

TEST(Replay, SpeedKeysShortenTheWaitAndQuitStops) {
  Script s;
  // Two faster (4x) at the first wait, then the wait runs out; q at the next frame's wait.
  s.keys = {'+', '>', kReplayNoKey, 'q'};
  ReplayOutcome o = PlayRecording(framesAt({0, 0.4, 0.8, 1.2}), s.io);
  EXPECT_TRUE(o.quit);
  EXPECT_EQ(o.frames, 2u);
  ASSERT_EQ(s.waits.size(), 4u);
  EXPECT_NEAR(s.waits[0], 400, 1);
  EXPECT_LE(s.waits[2], 101);  // what was left of 0.4 s, at 4x
  EXPECT_NEAR(s.waits[3], 100, 1);
  EXPECT_NE(s.out.data.find(" 4x "), std::string::npos);
  EXPECT_EQ(s.out.data.find("<2>"), std::string::npos);
}

TEST(Replay, PauseHoldsTheFrameAndDotStepsOne) {
  Script s;
  s.keys = {' ', kReplayNoKey, '.', '.', ' '};
  ReplayOutcome o = PlayRecording(framesAt({0, 0.01, 0.02, 0.03}), s.io);
  EXPECT_EQ(o.frames, 4u);
  // While paused only "." moves on: the wait that timed out left frame 1 unshown.
  ASSERT_GE(s.shownAtWait.size(), 4u);
  EXPECT_EQ(s.shownAtWait[1].find("<1>"), std::string::npos);
  EXPECT_EQ(s.shownAtWait[2].find("<1>"), std::string::npos);
  EXPECT_NE(s.shownAtWait[3].find("<1>"), std::string::npos);
  EXPECT_EQ(s.shownAtWait[3].find("<2>"), std::string::npos);
  EXPECT_NE(s.out.data.find("paused"), std::string::npos);
}

TEST(Replay, StopSignalAndEndedInputAreHandled) {
  Script stop;
  stop.keys = {kReplayStopped};
  ReplayOutcome o = PlayRecording(framesAt({0, 1, 2}), stop.io);
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.frames, 1u);

  // Paused when the keys end: nothing could resume it, so it plays on to the end.
  Script ended;
  ended.keys = {' ', kReplayInputEnded};
  o = PlayRecording(framesAt({0, 0.01, 0.02}), ended.io);
  EXPECT_FALSE(o.stopped);
  EXPECT_EQ(o.frames, 3u);

  Script none;
  o = PlayRecording(framesAt({}), none.io);
  EXPECT_EQ(o.frames, 0u);
  EXPECT_EQ(none.out.data, "");
}

}  // namespace
}  // namespace tirn
