/*
 * Checks how a finished frame is centred in a larger window. CenterMargins measures the frame,
 * CenterFrame puts the margins in behind the leading clear sequence, and CenteringWriter does the
 * same on each write with a size it asks a callback for. The helpers underneath, which measure
 * visible width, split off the prefix and judge window sizes, are tested on their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/centering.h"

namespace tirn {
namespace {

constexpr const char* kClear = "\x1b[2J\x1b[H";

// A main-frame-shaped screen: clear prefix, `n` lines of `width` cells, each with "\n".
std::string frameOf(int n, int width, bool trailingNewline = true) {
  std::string f = kClear;
  for (int i = 0; i < n; ++i) {
    f += std::string(static_cast<std::size_t>(width), static_cast<char>('a' + i % 26));
    if (i + 1 < n || trailingNewline) f += "\n";
  }
  return f;
}

TEST(CenterMargins, Table) {
  struct Case {
    int lines, width, cols, rows;
    Margins want;
  };
  // Margins are left, then top. In the first case (120 - 80) / 2 = 20 and (40 - 30) / 2 = 5.
  const Case cases[] = {
      {30, 80, 120, 40, {20, 5}},
      {30, 80, 80, 30, {0, 0}},
      {30, 80, 79, 30, {0, 0}},   // wider than the window
      {30, 80, 80, 32, {0, 1}},
      {30, 80, 80, 31, {0, 0}},   // (31 - 30) / 2 rounds down
      {30, 80, 81, 30, {0, 0}},   // (81 - 80) / 2 rounds down
      {30, 80, 0, 40, {0, 0}},    // unknown size
      {30, 80, 120, -1, {0, 0}},
      {10, 40, 100, 30, {30, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CenterMargins(frameOf(c.lines, c.width), c.cols, c.rows), c.want)
        << c.lines << "x" << c.width << " in " << c.cols << "x" << c.rows;
  }
}

TEST(CenterFrame, ShiftsEveryLineAndAddsTopLinesAfterThePrefix) {
  std::string out = CenterFrame(frameOf(30, 80), 120, 40);
  // The top lines have to follow the clear sequence: written before it, they would be wiped and
  // the cursor sent home again.
  std::string want = std::string(kClear) + std::string(5, '\n');
  for (int i = 0; i < 30; ++i) {
    want += std::string(20, ' ') + std::string(80, static_cast<char>('a' + i % 26)) + "\n";
  }
  EXPECT_EQ(out, want);
}

TEST(CenterFrame, UnchangedWhenNoMarginIsNeeded) {
  std::string f = frameOf(30, 80);
  EXPECT_EQ(CenterFrame(f, 80, 30), f);
  EXPECT_EQ(CenterFrame(f, 79, 30), f);
  EXPECT_EQ(CenterFrame(f, 0, 0), f);
}

TEST(CenterFrame, KeepsTheFramesOwnEnding) {
  // Two lines fill the two rows, so there is no top margin, and (20 - 10) / 2 = 5 gives the left
  // one.
  std::string without = CenterFrame(frameOf(2, 10, false), 20, 2);
  EXPECT_EQ(without, std::string(kClear) + "     aaaaaaaaaa\n     bbbbbbbbbb");
  std::string with = CenterFrame(frameOf(2, 10, true), 20, 2);
  EXPECT_EQ(with, std::string(kClear) + "     aaaaaaaaaa\n     bbbbbbbbbb\n");
}

TEST(CenterFrame, ColourSequencesTakeNoColumns) {
  std::string line;
  // Each '#' costs 16 bytes but one column, so a count of bytes would give 1280 and no margin at
  // all.
  for (int i = 0; i < 80; ++i) line += "\x1b[38;5;240m#\x1b[0m";
  EXPECT_EQ(visibleWidth(line), 80);
  Margins m = CenterMargins(std::string(kClear) + line + "\n", 100, 1);
  EXPECT_EQ(m.left, 10);
}

TEST(CenterFrame, VisibleWidthOfOddEscapes) {
  struct Case {
    std::string line;
    int width;
  };
  // The literal holding an escape and then 'b' is written in two pieces because "\x1bb" would be
  // read as one longer hex number.
  const Case cases[] = {
      {"", 0},
      {"\x1b[31mab\x1b[0m", 2},
      {"a\x1b", 2},         // a lone escape at the end takes a column
      {"a\x1b" "b", 3},     // and so does one not opening a sequence
      {"ab\x1b[31", 2},     // an unterminated sequence runs to the end
      {"\x1b[m\x1b[1;38;5;201mT\x1b[0m", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(visibleWidth(c.line), c.width) << c.line;
}

TEST(SplitLeadingControl, OnlyCursorAndEraseSequencesBelongToThePrefix) {
  struct Case {
    std::string text, prefix;
  };
  const Case cases[] = {
      {"\x1b[2J\x1b[Hbody", "\x1b[2J\x1b[H"},
      {"\x1b[3;4fx", "\x1b[3;4f"},
      {"\x1b[2J\x1b[31mred", "\x1b[2J"},  // a colour ends the prefix
      {"\x1b[2", ""},                      // no final byte
      {"plain", ""},
  };
  for (const auto& c : cases) {
    auto [prefix, body] = splitLeadingControl(c.text);
    EXPECT_EQ(prefix, c.prefix) << c.text;
    // Joined again, the two parts must give the input, so a sequence that is refused as prefix
    // stays in the body.
    EXPECT_EQ(std::string(prefix) + std::string(body), c.text);
  }
}

TEST(CenteringWriter, MeasuresOnEveryWriteAndPassesSmallWindowsThrough) {
  struct Case {
    WindowSize size;
    int topLines;     // empty lines after the prefix; -1: bytes pass through untouched
    int left;
  };
  // With 32 rows (32 - 30) / 2 = 1 line goes on top. The fifth size is large enough to centre in
  // but is marked as not known, so it is not used.
  const Case cases[] = {
      {{80, 32, true}, 1, 0},
      {{80, 31, true}, 0, 0},
      {{80, 30, true}, -1, 0},
      {{120, 40, true}, 5, 20},
      {{120, 40, false}, -1, 0},
      {{0, 40, true}, -1, 0},
  };
  std::string frame = frameOf(30, 80);
  for (const auto& c : cases) {
    StringWriter sink;
    CenteringWriter w(sink, [&] { return c.size; });
    WriteResult r = w.Write(frame);
    // The count is that of the caller's bytes, not of the longer centred output; otherwise it
    // would not match what the caller passed in.
    EXPECT_EQ(r.written, frame.size());
    if (c.topLines < 0) {
      EXPECT_EQ(sink.data, frame);
      continue;
    }
    std::string want = std::string(kClear) + std::string(static_cast<std::size_t>(c.topLines), '\n') +
                       std::string(static_cast<std::size_t>(c.left), ' ') + std::string(80, 'a') + "\n";
    EXPECT_EQ(sink.data.substr(0, want.size()), want) << c.size.cols << "x" << c.size.rows;
  }
}

TEST(WindowSizes, OnlyPlausibleSizesAreKnown) {
  struct Case {
    long long cols, rows;
    bool known;
  };
  // Both sides must lie between 1 and 1000, ends included; one bad side makes the whole size
  // unknown.
  const Case cases[] = {
      {80, 30, true}, {1, 1, true},      {1000, 1000, true}, {0, 0, false},
      {0, 30, false}, {80, 0, false},    {1001, 30, false},  {80, 1001, false},
      {65535, 65535, false}, {-1, 30, false},
  };
  for (const auto& c : cases) {
    WindowSize ws = KnownWindowSize(c.cols, c.rows);
    EXPECT_EQ(ws.ok, c.known) << c.cols << "x" << c.rows;
    if (c.known) {
      EXPECT_EQ(ws.cols, c.cols);
      EXPECT_EQ(ws.rows, c.rows);
    }
  }
}

TEST(SizeNotice, OneLineNamingBothSizesInTheMiddle) {
  const std::string line = "Tirn needs a window of at least 80 x 30; this one is 70 x 20.";
  // The line has 61 characters: (70 - 61) / 2 = 4 blanks on the left, and (20 - 1) / 2 = 9 lines
  // above.
  EXPECT_EQ(SizeNoticeScreen(70, 20), std::string(kClear) + std::string(9, '\n') + std::string(4, ' ') + line);
  // Narrower than the line: it starts at the left edge rather than off screen.
  std::string narrow = SizeNoticeScreen(40, 1);
  EXPECT_EQ(narrow, std::string(kClear) + "Tirn needs a window of at least 80 x 30; this one is 40 x 1.");
}

}  // namespace
}  // namespace tirn
