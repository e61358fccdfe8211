#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/differ.h"

namespace tirn {
namespace {

constexpr const char* kClear = "\x1b[2J\x1b[H";

std::string frameOf(const std::vector<std::string>& lines) {
  std::string f = kClear;
  for (const auto& l : lines) f += l + "\n";
  return f;
}

TEST(Differ, FirstFrameIsSentWholeWithCRLF) {
  Differ d;
  EXPECT_EQ(d.Frame(frameOf({"ab", "cd"})), std::string(kClear) + "ab\r\ncd");
}

TEST(Differ, SequenceOfFrames) {
  Differ d;
  d.Frame(frameOf({"one", "two", "three"}));
  // Unchanged: only the cursor parked below the frame.
  EXPECT_EQ(d.Frame(frameOf({"one", "two", "three"})), "\x1b[4;1H");
  // One changed line: its changed columns, behind a cursor move (the colour state after a
  // whole frame is not known, so the first run starts with a reset).
  EXPECT_EQ(d.Frame(frameOf({"one", "TWO", "three"})), "\x1b[2;1H\x1b[0mTWO\x1b[4;1H");
  // Lines that got shorter are cleared to their end; lines in order.
  EXPECT_EQ(d.Frame(frameOf({"1", "TWO", "3"})), "\x1b[1;1H1\x1b[K\x1b[3;1H3\x1b[K\x1b[4;1H");
  // Only the columns that differ; close runs are joined, distant ones are not.
  d.Frame(frameOf({"1", "abcdefghijklmnopqrstuvwxyz", "3"}));
  EXPECT_EQ(d.Frame(frameOf({"1", "aBcDefghijklmnopqrstuvwxyZ", "3"})), "\x1b[2;2HBcD\x1b[2;26HZ\x1b[4;1H");
  // A different number of lines: whole, and it becomes the reference.
  EXPECT_EQ(d.Frame(frameOf({"x"})), std::string(kClear) + "x");
  EXPECT_EQ(d.Frame(frameOf({"y"})), "\x1b[1;1H\x1b[0my\x1b[2;1H");
}

TEST(Differ, ResetAndNewMarginsForceAFullRepaint) {
  Differ d;
  std::string f = frameOf({"a", "b"});
  d.Frame(f);
  d.Reset();
  EXPECT_EQ(d.Frame(f), std::string(kClear) + "a\r\nb");

  d.SetMargins(3, 2);
  EXPECT_EQ(d.Frame(f), std::string(kClear) + "\r\n\r\n   a\r\n   b");
  // The same margins again keep the memory.
  d.SetMargins(3, 2);
  EXPECT_EQ(d.Frame(f), "\x1b[5;1H");
}

TEST(Differ, FirstSetMarginsOfZeroStillForgets) {
  Differ d;
  std::string f = frameOf({"a"});
  d.Frame(f);
  d.SetMargins(0, 0);
  EXPECT_TRUE(d.haveMargin());
  EXPECT_EQ(d.Frame(f), std::string(kClear) + "a");
}

TEST(Differ, MarginsShiftChangedLines) {
  Differ d;
  d.SetMargins(20, 5);
  d.Frame(frameOf({"first", "second"}));
  EXPECT_EQ(d.Frame(frameOf({"FIRST", "second"})), "\x1b[6;21H\x1b[0mFIRST\x1b[8;1H");
  EXPECT_EQ(d.Frame(frameOf({"FIRST", "seconD"})), "\x1b[7;26HD\x1b[8;1H");
}

TEST(Differ, FrameWithoutClearPrefixOrFinalNewline) {
  Differ d;
  EXPECT_EQ(d.Frame("a\nb"), std::string(kClear) + "a\r\nb");
  EXPECT_EQ(d.Frame("a\nc"), "\x1b[2;1H\x1b[0mc\x1b[3;1H");
}

}  // namespace
}  // namespace tirn
