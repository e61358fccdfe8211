/*
 * Compares the death, victory and scoreboard screens with their expected text, down to blanks and
 * colour sequences, so a change of wording or layout has to be made here too. EndScreenContent
 * joins a screen, the seed line and the scores into one text without the clear sequence and key
 * prompt. RenderEndScreenPage cuts that text into pages and puts both back, the prompt on the last
 * page only. The tests start from one finished run and change the fields they are about.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/files/scoreboard.h"
#include "term/screens.h"

namespace tirn {
namespace {

const std::string kDim = "\x1b[38;5;240m";
const std::string kReset = "\x1b[0m";
const std::string kPlayAgain = "   Press R to play again, or any other key to quit.";

// A dead player's run with a different number in each statistic, so a screen that prints the wrong
// field fails. It sets no messages; a test that needs a log adds its own.
GameState finishedRun() {
  GameState gs;
  gs.Player.Inventory = NewInventory();
  gs.Player.Inventory->Gold = 40;
  gs.Player.Level = 4;
  gs.Player.Experience = 130;
  gs.Player.Dead = true;
  // The player died on level 3 after reaching level 7, and the screens are expected to name 7.
  gs.CurrentLevel.Depth = 3;
  gs.deepestDepth = 7;
  gs.turns = 1234;
  gs.kills = 9;
  gs.deathCause = "an orc";
  gs.Quest.Title = "The Lost Orb";
  gs.Quest.ItemName = "the Orb of Dawn";
  gs.Quest.Victory = "You carry the Orb into the light.";
  return gs;
}

// Splits at line ends and keeps what follows the last one, so "a\nb\n" gives "a", "b" and an empty
// third entry.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0, end;
  while ((end = s.find('\n', start)) != std::string::npos) {
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

TEST(Tombstone, NineLinesWithTheDepth) {
  const std::string want = std::string("\x1b[38;5;245m") +
                           "          ______\n"
                           "        _/      \\_\n"
                           "       /          \\\n"
                           "      |    R I P   |\n"
                           "      |            |\n"
                           "      |   lvl 7    |\n"
                           "      |            |\n"
                           "     \\|  *  *   *  |/\n"
                           "  ___)/\\\\_//(\\/(/\\)/\\//\\/|_)____" +
                           kReset + "\n";
  EXPECT_EQ(tombstone(7), want);
  // A second digit takes one of the blanks behind the number, four after 7 and three after 15,
  // which keeps the right edge of the stone in its column.
  EXPECT_NE(tombstone(15).find("|   lvl 15   |\n"), std::string::npos);
  // The doubled backslashes make the widest line look longer in the source than its 32 characters.
  EXPECT_EQ(std::string("  ___)/\\\\_//(\\/(/\\)/\\//\\/|_)____").size(), 32u);
}

TEST(GameOverScreen, ShowsTheDeepestDepthAndTheRunsTale) {
  GameState gs = finishedRun();
  // Six messages, of which the screen shows the last five, so m1 is absent from the expected text.
  // The last number is a repeat count, printed as "(x2)" only when it is above one.
  gs.messages = {{"m1", LogNormal, 1}, {"m2", LogNormal, 1}, {"You wait.", LogNormal, 2},
                 {"m4", LogNormal, 1}, {"m5", LogNormal, 1}, {"The orc hits you.", LogDanger, 1}};
  const std::string s = RenderGameOver(gs);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // screen begins with the heading and the stone.
  ASSERT_EQ(s.rfind("\x1b[2J\x1b[H\n   \x1b[38;5;203mYou die...\x1b[0m\n\n" + tombstone(7), 0), 0u);
  const std::string rest =
      "\n   \x1b[38;5;203mKilled by an orc on dungeon level 7.\x1b[0m\n\n"
      "   " + kDim + "-- Your tale --" + kReset + "\n"
      "   Turns survived ... 1234\n"
      "   Deepest level .... 7\n"
      "   Monsters slain ... 9\n"
      "   Gold collected ... 40\n"
      "   Level 4, 130 XP\n"
      "\n   " + kDim + "-- Your quest --" + kReset + "\n"
      "   The Lost Orb\n"
      "   " + kDim + "the Orb of Dawn remained lost in the deep." + kReset + "\n"
      "\n   " + kDim + "-- Your final moments --" + kReset + "\n"
      "   " + kDim + "m2" + kReset + "\n"
      "   " + kDim + "You wait. (x2)" + kReset + "\n"
      "   " + kDim + "m4" + kReset + "\n"
      "   " + kDim + "m5" + kReset + "\n"
      "   " + kDim + "The orc hits you." + kReset + "\n"
      "\n" + kPlayAgain + "\n";
  EXPECT_EQ(s.substr(s.find(tombstone(7)) + tombstone(7).size()), rest);
}

TEST(GameOverScreen, NoCauseNoLogAndTheQuestItemCarried) {
  GameState gs = finishedRun();
  gs.deathCause.clear();
  gs.Player.HasOrb = true;
  // With no inventory at all the gold line must still appear, with 0, rather than the null pointer
  // being followed. The cause cleared above falls back to "the dungeon".
  gs.Player.Inventory.reset();
  const std::string s = RenderGameOver(gs);
  EXPECT_NE(s.find("Killed by the dungeon on dungeon level 7."), std::string::npos);
  EXPECT_NE(s.find("   \x1b[38;5;221mYou bore the Orb of Dawn -- so close to escape!" + kReset + "\n"),
            std::string::npos);
  EXPECT_NE(s.find("   Gold collected ... 0\n"), std::string::npos);
  // An empty log drops the heading as well as the lines.
  EXPECT_EQ(s.find("Your final moments"), std::string::npos);
}

TEST(VictoryScreen, LegendWithoutTombstone) {
  GameState gs = finishedRun();
  gs.Player.Dead = false;
  gs.won = true;
  // The log has an entry and the death cause is still set from finishedRun, yet neither appears in
  // the expected text.
  gs.messages = {{"You escape!", LogGood, 1}};
  const std::string rule = "  " + std::string(28, '=');
  const std::string want = "\x1b[2J\x1b[H\n" + rule + "\n\n   \x1b[38;5;77m*** VICTORY! ***" + kReset + "\n" +
                           "\n   You carry the Orb into the light.\n" + "\n   " + kDim + "-- Your legend --" + kReset +
                           "\n" +
                           "   Turns taken ...... 1234\n"
                           "   Deepest level .... 7\n"
                           "   Monsters slain ... 9\n"
                           "   Gold collected ... 40\n"
                           "   Level 4, 130 XP\n" +
                           "\n" + rule + "\n\n" + kPlayAgain + "\n";
  EXPECT_EQ(RenderVictory(gs), want);
}

TEST(Scoreboard, RowsFatesAndTheRankMarker) {
  // The fields are name, score, depth, won and cause of death. The three rows cover the three
  // fates: a win, a known killer, and neither, which reads "lost to the dark".
  const std::vector<ScoreEntry> board = {
      {"Alexandria the Great", 16690, 15, true, ""},
      {"bob", 6690, 5, false, "a troll"},
      {"wanderer", 120, 1, false, ""},
  };
  const std::string s = RenderScoreboard(board, 6690, 2);
  // Names are cut or padded to 12 characters, so "Alexandria the Great" becomes "Alexandria t" and
  // the scores stay aligned. Rank 2 marks the second row, and the marker takes the place of a
  // blank, so that row does not shift.
  const std::string want = "\n   \x1b[38;5;77m-- Score --" + kReset + "\n" + "   Your score: \x1b[38;5;220m6690" +
                           kReset + "   (#2 of all time)\n" + "\n   " + kDim + "-- Hall of Fame --" + kReset + "\n" +
                           "    1. Alexandria t  16690  depth 15  \x1b[38;5;77mVICTORY" + kReset + "\n" +
                           "  \x1b[38;5;220m>" + kReset + " 2. bob            6690  depth 5   killed by a troll\n" +
                           "    3. wanderer        120  depth 1   lost to the dark\n";
  EXPECT_EQ(s, want);

  // Rank 0 means no place on the board: the score stands alone, and an empty board brings no Hall
  // of Fame heading.
  EXPECT_EQ(RenderScoreboard({}, 50, 0), "\n   \x1b[38;5;77m-- Score --" + kReset + "\n   Your score: \x1b[38;5;220m50" +
                                             kReset + "\n");
}

TEST(EndScreenContent, ScoreBlockOnlyWhenThereIsSomethingToShow) {
  GameState gs = finishedRun();
  // No board, a score of 0 and no rank: this leaves out the score block and is the base the scored
  // text is compared with below.
  const std::string bare = EndScreenContent(gs, {}, 0, 0);
  EXPECT_EQ(bare.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(bare.find("Press R"), std::string::npos);
  EXPECT_EQ(bare.find("-- Score --"), std::string::npos);
  // The page renderer adds its own line ends before the footer, so the content must not bring one.
  EXPECT_NE(bare.back(), '\n');
  // The clear and home sequences are 4 + 3 = 7 bytes, which substr(7) skips before the key prompt
  // is taken off the other end.
  EXPECT_EQ(bare, stripFooterLine(RenderGameOver(gs).substr(7)) + "\n\n" + SeedLine(gs));
  EXPECT_NE(bare.find("Seed ............. " + std::to_string(gs.runSeed) + "\n"), std::string::npos);
  EXPECT_EQ(bare.find("chosen with -seed"), std::string::npos);
  gs.seeded = true;
  EXPECT_NE(EndScreenContent(gs, {}, 0, 0).find("(chosen with -seed)"), std::string::npos);
  // Put back because the next text is compared with bare, which was built without the "chosen with
  // -seed" note.
  gs.seeded = false;

  const std::string scored = EndScreenContent(gs, {}, 6690, 0);
  EXPECT_EQ(scored, bare + "\n" + "\n   \x1b[38;5;77m-- Score --" + kReset + "\n   Your score: \x1b[38;5;220m6690" + kReset);

  const std::vector<ScoreEntry> board = {{"me", 6690, 7, false, "an orc"}, {"you", 10, 1, false, ""}};
  const std::string ranked = EndScreenContent(gs, board, 6690, 1);
  EXPECT_NE(ranked.find("  \x1b[38;5;220m>" + kReset + " 1. me "), std::string::npos);
  // The phrase is 16 characters long, so this also shows that no line end follows the last row.
  EXPECT_EQ(ranked.substr(ranked.size() - 16), "lost to the dark");

  // The player is still marked dead here, so this also checks that a won game gets the victory
  // screen whatever that flag says.
  gs.won = true;
  const std::string won = EndScreenContent(gs, board, 16690, 0);
  EXPECT_NE(won.find("*** VICTORY! ***"), std::string::npos);
  EXPECT_EQ(won.find("R I P"), std::string::npos);
  EXPECT_EQ(won.find("Your final moments"), std::string::npos);
}

TEST(StripHelpers, AnsiAndFooter) {
  EXPECT_EQ(stripANSI("a\x1b[38;5;77mb\x1b[0mc\x1b[2J\x1b[H"), "abc");
  EXPECT_EQ(stripANSI("x\x1b[12"), "x");      // unfinished sequence: dropped to the end
  EXPECT_EQ(stripANSI("x\x1bOy"), "x\x1bOy");  // not a CSI sequence: kept
  // Blank lines at the end are passed over to find the last line with text. If that is the prompt,
  // it goes together with the blank lines around it, even when coloured; a prompt with text below
  // it, as in the last case, stays.
  EXPECT_EQ(stripFooterLine("one\ntwo\n\n  \x1b[1m Press R to go\x1b[0m\n  \n\n"), "one\ntwo");
  EXPECT_EQ(stripFooterLine("Press R\n\n"), "");
  EXPECT_EQ(stripFooterLine("keep\nPress R\nlast"), "keep\nPress R\nlast");
}

TEST(EndScreenPaging, LinesPerPageFollowTheTerminalHeight) {
  std::string content;
  // The line end goes before each row but the first, which makes exactly 45 lines with no empty
  // one at the end.
  for (int i = 1; i <= 45; ++i) content += (i > 1 ? "\n" : "") + std::string("row ") + std::to_string(i);
  struct Case {
    Int rows, pages;
  };
  // Two rows are kept for the blank line and the footer: 47 rows hold all 45 lines, 46 hold 44 and
  // need a second page. Small windows still get 4 lines a page, so 3 and 6 rows both give 12
  // pages. A height of 0 or less uses a fixed page size.
  const Case cases[] = {{0, 3}, {-1, 3}, {10, 6}, {3, 12}, {6, 12}, {47, 1}, {46, 2}};
  for (const auto& c : cases) EXPECT_EQ(EndScreenPageCount(content, c.rows), c.pages) << c.rows << " rows";

  // 10 rows: 8 lines per page.
  const auto first = lines(RenderEndScreenPage(content, 0, 10));
  // Eight rows of text, a blank line, the footer and the empty rest make 11.
  ASSERT_EQ(first.size(), 11u);  // the last entry is what follows the final line end
  EXPECT_EQ(first[0], "\x1b[2J\x1b[Hrow 1");
  EXPECT_EQ(first[7], "row 8");
  EXPECT_EQ(first[8], "");
  EXPECT_EQ(first[9], "   " + kDim + "-- more (page 1/6) -- SPACE/j: down  k: up" + kReset);
  EXPECT_EQ(first[10], "");

  // Pages are numbered from 0, so page 5 starts after 5 * 8 = 40 lines, at row 41, and is not
  // padded to full height.
  const std::string last = RenderEndScreenPage(content, 5, 10);
  EXPECT_EQ(last, "\x1b[2J\x1b[Hrow 41\nrow 42\nrow 43\nrow 44\nrow 45\n\n   " + kDim + "k: back up" + kReset + "\n" +
                      kPlayAgain + "\n");
  // An index past either end is brought back to the nearest page instead of giving an empty
  // screen.
  EXPECT_EQ(RenderEndScreenPage(content, 50, 10), last);
  EXPECT_EQ(RenderEndScreenPage(content, -2, 10), RenderEndScreenPage(content, 0, 10));
}

TEST(EndScreenPaging, SinglePageHasOnlyThePrompt) {
  const std::string page = RenderEndScreenPage("just\nthree\nlines", 0, 0);
  EXPECT_EQ(page, "\x1b[2J\x1b[Hjust\nthree\nlines\n\n" + kPlayAgain + "\n");
  // Empty content still counts as one page, so the page count never drops to 0 here.
  EXPECT_EQ(EndScreenPageCount("", 0), 1);
}

}  // namespace
}  // namespace tirn
