/*
 * Checks how many bells a log cue or a game ending rings, and that playBells waits between bells
 * through a pause callback, so no test really sleeps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "term/bells.h"

namespace tirn {
namespace {

class BellsTest : public ::testing::Test {
 protected:
  // The sound setting outlives a test, so it is switched off here even after a failed assertion.
  void TearDown() override { SetSoundEnabled(false); }
};

TEST_F(BellsTest, CountsPerCueAndEnding) {
  SetSoundEnabled(true);
  EXPECT_EQ(BellsForCue(LogDanger), 3);
  EXPECT_EQ(BellsForCue(LogGood), 1);
  EXPECT_EQ(BellsForCue(LogWarning), 1);
  EXPECT_EQ(BellsForCue(LogNormal), 0);
  EXPECT_EQ(BellsForEnd(true), 6);
  EXPECT_EQ(BellsForEnd(false), 4);

  SetSoundEnabled(false);
  EXPECT_EQ(BellsForCue(LogDanger), 0);
  EXPECT_EQ(BellsForEnd(true), 0);
}

TEST_F(BellsTest, PausesBetweenBellsOnly) {
  std::vector<std::chrono::milliseconds> pauses;
  StringWriter out;
  playBells(out, 4, [&](std::chrono::milliseconds d) { pauses.push_back(d); });
  EXPECT_EQ(out.data, "\a\a\a\a");
  // Four bells have three gaps: a pause after the last would add a fourth entry.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, kBellGap));

  out.data.clear();
  pauses.clear();
  playBells(out, 0, [&](std::chrono::milliseconds d) { pauses.push_back(d); });
  EXPECT_TRUE(out.data.empty());
  EXPECT_TRUE(pauses.empty());
}

}  // namespace
}  // namespace tirn
