// The death and victory screens, the score block with the Hall of Fame, and the paging of
// the end-of-run text.
#include <string_view>

#include "game/files/scoreboard.h"
#include "term/ansi.h"
#include "term/screens.h"
#include "util/strings.h"

namespace tirn {
namespace {

// Builds the text of the screens shown when a run ends and cuts it into terminal pages.
// EndScreenContent renders the death or victory screen, takes off its clear sequence and closing
// prompt, then appends the seed lines and, when there is something to show, the score block. That
// one string goes to EndScreenPageCount and RenderEndScreenPage, which split it by the same page
// size, so both need the same content and row count to agree. RenderEndScreenPage puts the clear
// sequence back on each page and the prompt on the last one.
constexpr std::string_view kPlayAgain = "   Press R to play again, or any other key to quit.";
// EndScreenContent compares this many leading bytes with ansi::kClearHome and erases them on a
// match. The two must change together: with a different length the comparison fails and the clear
// sequence stays inside the paged content.
constexpr std::size_t kClearHomeBytes = 7;

std::string dim(const std::string& s) { return std::string(ansi::kDim) + s + std::string(ansi::kReset); }

// The closing reset ends whatever colour is in force, so a coloured piece nested inside s would
// leave the rest of s plain.
std::string colored(std::string_view color, const std::string& s) {
  return std::string(color) + s + std::string(ansi::kReset);
}

// The run's statistics block shared by both end screens; only the first label differs.
std::string statLines(const GameState& gs, const std::string& turnsLabel) {
  // Each label, the caller's turnsLabel included, is 19 characters wide with its dots and final
  // blank, which keeps the numbers in one column.
  std::string out;
  out += "   " + turnsLabel + std::to_string(gs.Turns()) + "\n";
  out += "   Deepest level .... " + std::to_string(gs.DeepestDepth()) + "\n";
  out += "   Monsters slain ... " + std::to_string(gs.Kills()) + "\n";
  out += "   Gold collected ... " + std::to_string(gs.Gold()) + "\n";
  out += "   Level " + std::to_string(gs.Player.Level) + ", " + std::to_string(gs.Player.Experience) + " XP\n";
  return out;
}

std::string dropTrailingNewlines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The result has at least one element: "" gives one empty line, and "a\n" gives "a" and an empty
// line. Callers that must not count that extra line drop the trailing newlines first.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = s.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// printf's "%-w.ws" for UTF-8 text: cut to w characters, padded with blanks to w.
std::string padCut(const std::string& s, Int w) {
  // Width is measured in characters, not bytes, so an accented name still fills its column: "Bo"
  // cut to 12 gets ten blanks.
  std::string out = ansi::Utf8Prefix(s, w);
  const Int len = ansi::Utf8Length(out);
  if (len < w) out.append(static_cast<std::size_t>(w - len), ' ');
  return out;
}

// Counts bytes, which is enough for the digits passed here. Text already w or longer comes back
// uncut and pushes the rest of its row to the right.
std::string padLeft(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

std::string padRight(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

// Holds back two rows from the content, so 24 rows give 22 lines. An unknown height (zero or less)
// is treated as 24 rows, and a tiny terminal still gets 4 lines, which also keeps the page
// divisions away from zero.
Int linesPerPage(Int termRows) {
  if (termRows <= 0) return 22;
  return termRows - 2 < 4 ? 4 : termRows - 2;
}

}  // namespace

// Removes sequences that start with ESC [ and run to a final byte in 0x40..0x7E, so "\x1b[31mHi"
// becomes "Hi". Any other ESC is copied through as it stands.
std::string stripANSI(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      i = j + 1;  // past the final byte (or the end, for an unfinished sequence)
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// Works upward from the end, removing blank lines and "Press R" prompts until another line is met.
// The test uses the text without colours or indentation, while the lines that stay keep both. The
// result has no final newline.
std::string stripFooterLine(const std::string& text) {
  std::vector<std::string> lines = splitLines(dropTrailingNewlines(text));
  while (!lines.empty()) {
    const std::string plain(TrimSpaces(stripANSI(lines.back())));
    if (!plain.empty() && plain.rfind("Press R", 0) != 0) break;
    lines.pop_back();
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

std::string tombstone(Int depth) {
  // Padding to two characters keeps the right edge of the stone straight for levels 1 to 99.
  std::string lvl = padRight(std::to_string(depth), 2);
  std::string out(ansi::kTombstone);
  out +=
      "          ______\n"
      "        _/      \\_\n"
      "       /          \\\n"
      "      |    R I P   |\n"
      "      |            |\n";
  out += "      |   lvl " + lvl + "   |\n";
  out +=
      "      |            |\n"
      "     \\|  *  *   *  |/\n"
      "  ___)/\\\\_//(\\/(/\\)/\\//\\/|_)____";
  out += ansi::kReset;
  out.push_back('\n');
  return out;
}

std::string RenderGameOver(const GameState& gs) {
  const Int depth = gs.DeepestDepth();
  const std::string cause = gs.DeathCause().empty() ? "the dungeon" : gs.DeathCause();
  std::string out;
  out.reserve(2048);
  out += ansi::kClearHome;
  out += "\n   " + colored(ansi::kDanger, "You die...") + "\n\n";
  out += tombstone(depth);
  out += "\n   " + colored(ansi::kDanger, "Killed by " + cause + " on dungeon level " + std::to_string(depth) + ".") +
         "\n\n";
  out += "   " + dim("-- Your tale --") + "\n";
  out += statLines(gs, "Turns survived ... ");
  out += "\n   " + dim("-- Your quest --") + "\n";
  out += "   " + gs.Quest.Title + "\n";
  if (gs.Player.HasOrb) {
    out += "   " + colored(ansi::kWarning, "You bore " + gs.Quest.ItemName + " -- so close to escape!") + "\n";
  } else {
    out += "   " + dim(gs.Quest.ItemName + " remained lost in the deep.") + "\n";
  }
  if (!gs.messages.empty()) {
    out += "\n   " + dim("-- Your final moments --") + "\n";
    const std::size_t n = gs.messages.size();
    // Shows the last five messages, oldest first: with 8 messages it starts at index 3. The
    // comparison comes before the subtraction because n is unsigned and would wrap for fewer than
    // five.
    for (std::size_t i = n > 5 ? n - 5 : 0; i < n; ++i) out += "   " + dim(gs.messages[i].Display()) + "\n";
  }
  out += "\n";
  // Has to stay the last visible line, since stripFooterLine stops at the first line from the
  // bottom that is neither blank nor a prompt.
  out += kPlayAgain;
  out += "\n";
  return out;
}

std::string RenderVictory(const GameState& gs) {
  const std::string rule = "  " + std::string(28, '=');
  std::string out;
  out.reserve(1024);
  out += ansi::kClearHome;
  out += "\n" + rule + "\n";
  out += "\n   " + colored(ansi::kGood, "*** VICTORY! ***") + "\n";
  out += "\n   " + gs.Quest.Victory + "\n";
  out += "\n   " + dim("-- Your legend --") + "\n";
  out += statLines(gs, "Turns taken ...... ");
  out += "\n" + rule + "\n";
  out += "\n";
  out += kPlayAgain;
  out += "\n";
  return out;
}

std::string RenderScoreboard(const std::vector<ScoreEntry>& board, Int yourScore, Int yourRank) {
  std::string out;
  out += "\n   " + colored(ansi::kGood, "-- Score --") + "\n";
  out += "   Your score: " + colored(ansi::kGold, std::to_string(yourScore));
  // A rank below 1 means the run has no place on the list; no row is marked then either, because
  // rows are numbered from 1.
  if (yourRank >= 1) out += "   (#" + std::to_string(yourRank) + " of all time)";
  out += "\n";
  if (board.empty()) return out;
  out += "\n   " + dim("-- Hall of Fame --") + "\n";
  for (std::size_t i = 0; i < board.size(); ++i) {
    const ScoreEntry& e = board[i];
    const Int number = static_cast<Int>(i) + 1;
    std::string fate;
    if (e.won) {
      fate = colored(ansi::kGood, "VICTORY");
    } else if (!e.cause.empty()) {
      fate = "killed by " + e.cause;
    } else {
      fate = "lost to the dark";
    }
    // Both choices take up three columns on screen, so the marked row stays aligned with the
    // others.
    out += number == yourRank ? "  " + colored(ansi::kGold, ">") : std::string("   ");
    out += padLeft(std::to_string(number), 2) + ". " + padCut(e.name, 12) + " " +
           padLeft(std::to_string(e.score), 6) + "  depth " + padRight(std::to_string(e.depth), 2) + "  " + fate +
           "\n";
  }
  return out;
}

std::string SeedLine(const GameState& gs) {
  return "   Seed ............. " + std::to_string(gs.runSeed) + (gs.seeded ? " (chosen with -seed)" : "") +
         "\n   " + dim("(tirn -seed " + std::to_string(gs.runSeed) + " plays this dungeon again)");
}

std::string EndScreenContent(const GameState& gs, const std::vector<ScoreEntry>& board, Int score, Int rank) {
  std::string screen = gs.IsVictory() ? RenderVictory(gs) : RenderGameOver(gs);
  // The clear sequence must go before paging, or it would count as part of the first line and be
  // sent a second time after the page's own.
  if (screen.compare(0, kClearHomeBytes, ansi::kClearHome) == 0) screen.erase(0, kClearHomeBytes);
  std::string content = dropTrailingNewlines(stripFooterLine(screen));
  content += "\n\n" + SeedLine(gs);
  // With an empty board, no rank and a zero score the whole score block is left out. Otherwise the
  // newline here and the one RenderScoreboard starts with make one blank line.
  if (!board.empty() || rank != 0 || score != 0) {
    content += "\n" + dropTrailingNewlines(RenderScoreboard(board, score, rank));
  }
  return content;
}

Int EndScreenPageCount(const std::string& content, Int termRows) {
  const Int n = static_cast<Int>(splitLines(content).size());
  const Int per = linesPerPage(termRows);
  // Rounds up: 45 lines at 22 per page give (45 + 21) / 22 = 3 pages, while 44 give 2.
  // RenderEndScreenPage repeats this formula, and the two must stay the same.
  const Int count = (n + per - 1) / per;
  return count < 1 ? 1 : count;
}

std::string RenderEndScreenPage(const std::string& content, Int page, Int termRows) {
  const std::vector<std::string> lines = splitLines(content);
  const Int n = static_cast<Int>(lines.size());
  const Int per = linesPerPage(termRows);
  Int count = (n + per - 1) / per;
  if (count < 1) count = 1;
  // Pages count from 0. Clamping lets a page number kept from a smaller terminal land on the last
  // page once the content takes fewer pages.
  if (page >= count) page = count - 1;
  if (page < 0) page = 0;
  std::string out(ansi::kClearHome);
  for (Int i = page * per; i < n && i < (page + 1) * per; ++i) out += lines[static_cast<std::size_t>(i)] + "\n";
  out += "\n";
  const bool last = page == count - 1;
  if (!last) {
    out += "   " +
           dim("-- more (page " + std::to_string(page + 1) + "/" + std::to_string(count) +
               ") -- SPACE/j: down  k: up") +
           "\n";
  } else {
    if (count > 1) out += "   " + dim("k: back up") + "\n";
    out += kPlayAgain;
    out += "\n";
  }
  return out;
}

}  // namespace tirn
