/*
 * Follows help text through its stages: inline markup is stripped, characters are folded to ASCII,
 * lines are wrapped or kept whole, and the result is cut into pages of twenty. The first tests use
 * small inputs and compare complete strings. The last one runs the built-in guide through the same
 * stages and checks properties of the result, such as page count and line width, instead of its
 * wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/screens.h"

namespace tirn {
namespace {

TEST(CleanMarkdown, FlattensMarkupToPlainAscii) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"## Controls", "Controls"},
      {"#   Player's Guide  ", "Player's Guide"},
      {"####", ""},
      {"```", ""},
      {"   ```  ", ""},
      {"```text", "text"},  // only a bare fence vanishes
      {"Press **S** to save with `S`.", "Press S to save with S."},
      {"  - indented item", "  - indented item"},
      {"> a quoted line", "> a quoted line"},
      {"Ten \xE2\x80\x94 twenty", "Ten -- twenty"},
      {"It\xE2\x80\x99s \xE2\x80\x9C" "fine\xE2\x80\x9D", "It's \"fine\""},
      {"Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9", "Caf rsum"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanMarkdown(c.in), c.want) << c.in;
}

TEST(AsciiFold, EveryFoldedCharacter) {
  // The tail is a tilde, DEL and a four-byte character. The tilde, code 126, is kept; the other
  // two leave nothing behind.
  const std::string in =
      "\xE2\x80\x94|\xE2\x80\x93|\xE2\x88\x92|\xE2\x80\xA6|\xC3\x97|\xE2\x89\xA5|\xE2\x89\xA4|"
      "\xE2\x80\x98|\xE2\x80\x99|\xE2\x80\x9C|\xE2\x80\x9D|\xC2\xB0|\xE2\x80\xA2|~\x7F\xF0\x9F\x90\x80";
  EXPECT_EQ(asciiFold(in), "--|-|-|...|x|>=|<=|'|'|\"|\"|deg|*|~");
  // A broken sequence is dropped without eating the next plain character.
  EXPECT_EQ(asciiFold("a\xE2\x80z"), "az");
}

TEST(HelpLines, TablesStayWholeAndParagraphsWrap) {
  const std::string table = "| key | what it does | and a long third column that goes on |";
  const std::string md = "# Title\n\nword word word word word\n" + table + "\n```\ncode line\n```\n\n\n";
  // At width 10 two words take 4 + 1 + 4 = 9 columns and a third would need 14, so five words make
  // rows of two, two and one. A fence turns into an empty line, and the run of empty lines at the
  // end shrinks to one.
  const std::vector<std::string> want = {"Title", "", "word word", "word word", "word", table, "", "code line", ""};
  EXPECT_EQ(helpLinesOf(md, 10), want);
  EXPECT_TRUE(isPreformatted("  | a |"));
  // A pipe marks a table row only when nothing but blanks stand before it.
  EXPECT_FALSE(isPreformatted("a | b"));
}

TEST(RenderHelp, PagesOfTwentyLinesClamped) {
  std::vector<std::string> lines;
  // 41 lines are two full pages and one line over, the smallest list that needs a third page.
  for (int i = 1; i <= 41; ++i) lines.push_back("line " + std::to_string(i));
  const std::string footer = "\n  [j/space] down   [k] up   [q/esc] close\n";

  // The one line is padded with 19 empty ones to twenty, which keeps the footer on the same row on
  // each page. The page argument counts from 0, the printed number from 1.
  std::string third = "\x1b[2J\x1b[H=== PLAYER'S GUIDE ===   (page 3/3)\n\nline 41\n" + std::string(19, '\n') + footer;
  EXPECT_EQ(renderHelpPage(lines, 2), third);
  EXPECT_EQ(renderHelpPage(lines, 99), third);

  std::string first = "\x1b[2J\x1b[H=== PLAYER'S GUIDE ===   (page 1/3)\n\n";
  for (int i = 1; i <= 20; ++i) first += "line " + std::to_string(i) + "\n";
  first += footer;
  EXPECT_EQ(renderHelpPage(lines, 0), first);
  EXPECT_EQ(renderHelpPage(lines, -1), first);

  // An empty list still counts as one page, so the header never reads 1/0.
  EXPECT_NE(renderHelpPage({}, 0).find("(page 1/1)"), std::string::npos);
}

// The built-in guide: present, ASCII only on screen, within the width except table rows.
TEST(PlayersGuide, BuiltInGuideRendersAsAsciiPages) {
  const std::string& md = PlayersGuideText();
  ASSERT_GT(md.size(), 8000u);
  EXPECT_NE(md.find("## Controls"), std::string::npos);

  const auto lines = helpLines(80);
  const Int pages = helpPageCount(80);
  // Adding 19 before dividing rounds up: 40 lines give 2 pages, 41 give 3.
  EXPECT_EQ(pages, (static_cast<Int>(lines.size()) + 19) / 20);
  EXPECT_GT(pages, 5);
  bool sawControls = false;
  for (const auto& l : lines) {
    if (l == "Controls") sawControls = true;
    // The unsigned type matters: where char is signed, a byte such as 0xE2 would be negative and
    // pass the limit.
    for (unsigned char c : l) EXPECT_LE(c, 126u) << l;
    if (!isPreformatted(l)) {
      EXPECT_LE(l.size(), 80u) << l;
    }
  }
  EXPECT_TRUE(sawControls);

  // Width 0 falls back to 78 columns.
  EXPECT_EQ(RenderHelp(0, 0), RenderHelp(0, 78));
  EXPECT_EQ(RenderHelp(pages + 5, 80), RenderHelp(pages - 1, 80));
  EXPECT_NE(RenderHelp(1, 80).find("(page 2/" + std::to_string(pages) + ")"), std::string::npos);
}

}  // namespace
}  // namespace tirn
