#include <gtest/gtest.h>

#include <set>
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

// A line the differ cannot split into columns (here a cursor move in it) is compared as
// text: unchanged it costs nothing, changed it is redrawn whole. The last frame's text is
// kept only while it has such a line, so one that appears after frames of plain lines is
// redrawn once even if the line above it did not change.
TEST(Differ, LinesWithoutCellsAreComparedAsText) {
  Differ d;
  const std::string odd = "a\x1b[5Gb";
  d.Frame(frameOf({"one", odd, "three"}));
  EXPECT_EQ(d.Frame(frameOf({"one", odd, "three"})), "\x1b[4;1H");
  EXPECT_EQ(d.Frame(frameOf({"one", odd, "THREE"})), "\x1b[3;1H\x1b[KTHREE\x1b[4;1H");
  // Back to plain lines: the odd line is redrawn, the unchanged text below it is not.
  EXPECT_EQ(d.Frame(frameOf({"one", "two", "THREE"})), "\x1b[2;1H\x1b[Ktwo\x1b[4;1H");
  EXPECT_EQ(d.Frame(frameOf({"one", "two", "THREE"})), "\x1b[4;1H");
  // An odd line after plain frames: redrawn from it down, whatever the text was.
  EXPECT_EQ(d.Frame(frameOf({"one", odd, "THREE"})), "\x1b[2;1H\x1b[K" + odd + "\x1b[3;1H\x1b[KTHREE\x1b[4;1H");
  EXPECT_EQ(d.Frame(frameOf({"one", odd, "THREE"})), "\x1b[4;1H");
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

// More colour states than the table of recent look-ups has room for, many sharing a slot:
// each keeps one number of its own, in whatever order they are met, and a fresh numbering
// starts from the plain state again.
TEST(ColourStates, EachStateKeepsOneNumberWhateverTheOrder) {
  ColourStates colours;
  std::vector<std::string> states;
  for (int bold = 0; bold < 2; ++bold) {
    for (int c = 30; c < 48; ++c) states.push_back((bold ? "\x1b[1m" : "") + ("\x1b[" + std::to_string(c) + "m"));
  }
  std::vector<std::uint16_t> first;
  for (const std::string& s : states) first.push_back(colours.idOf(s));
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = states.size(); i-- > 0;) {
      const std::size_t k = (i * 7 + static_cast<std::size_t>(round)) % states.size();
      EXPECT_EQ(colours.idOf(states[k]), first[k]) << states[k];
      EXPECT_EQ(colours.text(first[k]), states[k]);
    }
  }
  EXPECT_EQ(std::set<std::uint16_t>(first.begin(), first.end()).size(), states.size());
  EXPECT_EQ(colours.idOf(""), 0);
  colours.clear();
  EXPECT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours.idOf(states[5]), 1);
  EXPECT_EQ(colours.idOf(states[0]), 2);
  EXPECT_EQ(colours.idOf(states[5]), 1);
}

// How a frame is read into cells: colours carried over line ends and numbered once, and no
// cells from the first line that cannot be split into columns on.
TEST(ScreenGrid, ReadsCellsAndCarriesColours) {
  ColourStates colours;
  ScreenGrid g;
  g.Read("a\x1b[1mb\x1b[31mc\nd\x1b[0me\x1b[1m\x1b[31mf\nx\x1b[5Cy\nplain", colours);
  ASSERT_EQ(g.lines.size(), 4u);
  EXPECT_EQ(g.lineText(1), "d\x1b[0me\x1b[1m\x1b[31mf");
  struct Want {
    std::size_t line, col;
    char glyph;
    std::string colour;
  };
  const std::vector<Want> want = {
      {0, 0, 'a', ""}, {0, 1, 'b', "\x1b[1m"}, {0, 2, 'c', "\x1b[1m\x1b[31m"},
      {1, 0, 'd', "\x1b[1m\x1b[31m"},  // carried in from the line above
      {1, 1, 'e', ""}, {1, 2, 'f', "\x1b[1m\x1b[31m"},
  };
  for (const Want& w : want) {
    ASSERT_LT(w.col, g.lines[w.line].cells);
    const ScreenCell& c = g.lineCells(w.line)[w.col];
    EXPECT_EQ(c.glyph, w.glyph) << w.line << "," << w.col;
    EXPECT_EQ(colours.text(c.colour), w.colour) << w.line << "," << w.col;
    EXPECT_EQ(g.text[g.glyphAt(w.line, w.col)], w.glyph);
  }
  // The same colour state is one number wherever it is met.
  EXPECT_EQ(g.lineCells(0)[2].colour, g.lineCells(1)[2].colour);
  // A cursor move cannot be split into columns, and the lines below it are unknown too.
  EXPECT_TRUE(g.lines[1].split);
  EXPECT_FALSE(g.lines[2].split);
  EXPECT_FALSE(g.lines[3].split);
  EXPECT_EQ(g.lines[3].cells, 0u);

  // "\x1b[m" resets too, and a state gathered between glyphs keeps every sequence of it.
  g.Read("\x1b[1mA\x1b[mB\x1b[2mC\x1b[4mD\x1b[31mE", colours);
  const std::vector<std::string> states = {"\x1b[1m", "", "\x1b[2m", "\x1b[2m\x1b[4m", "\x1b[2m\x1b[4m\x1b[31m"};
  ASSERT_EQ(g.lines.size(), 1u);
  ASSERT_EQ(g.lines[0].cells, states.size());
  for (std::size_t col = 0; col < states.size(); ++col) {
    EXPECT_EQ(g.lineCells(0)[col].glyph, static_cast<char>('A' + col));
    EXPECT_EQ(colours.text(g.lineCells(0)[col].colour), states[col]) << col;
  }
}

// A long session meets ever new colour states; once the numbering starts afresh, the kept
// grid's numbers mean nothing, so the next frame goes whole and diffing then resumes.
TEST(Differ, RenumberingColoursRepaintsWhole) {
  Differ d;
  auto frame = [](int i) { return "\x1b[38;5;" + std::to_string(i % 256) + "m\x1b[48;5;" + std::to_string(i / 256) + "mx\n"; };
  bool sawWhole = false;
  for (int i = 0; i < 61000; ++i) {
    const std::string out = d.Frame(frame(i));
    if (i == 0 || !out.starts_with(kClear)) continue;
    sawWhole = true;
    EXPECT_EQ(out, std::string(kClear) + frame(i).substr(0, frame(i).size() - 1)) << i;
    // Back to diffing against the frame just sent: the next colour is written in full.
    EXPECT_EQ(d.Frame(frame(i + 1)), "\x1b[1;1H\x1b[0m" + frame(i + 1).substr(0, frame(i + 1).size() - 2) + "x\x1b[0m\x1b[2;1H");
    break;
  }
  EXPECT_TRUE(sawWhole);
}

}  // namespace
}  // namespace tirn
