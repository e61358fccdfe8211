#pragma once
// Every full text screen of the terminal front ends: the main game frame, the inventory and
// pick lists, the paged Player's Guide, the intro, and the death / victory screens with the
// Hall of Fame. Screens are plain text with "\n" line ends; building one never changes the
// game state.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/world/game_state.h"
#include "game/world/types.h"

namespace tirn {

struct ScoreEntry;  // game/scoreboard.h

// ---- Main game screen (main_screen.cpp) ------------------------------------------------------

// Colour is on unless NO_COLOR is present (any value, even empty) or TERM is exactly "dumb".
// Read from the environment on every call.
bool colorEnabled();

// The main frame: header, map, divider, status and equipment lines, 3-line message pane, footer.
std::string Render(const GameState& gs);
// The main frame with one extra glyph drawn at overlayPos (when overlayGlyph is not 0 and the
// cell is in view): the frames of the throw animation.
std::string renderWithOverlay(const GameState& gs, Position overlayPos, Glyph overlayGlyph);
// The main frame followed by one prompt line (direction prompts).
std::string RenderWithBanner(const GameState& gs, const std::string& banner);

// A tile's glyph and its full colour sequence for a level of the given depth.
struct TileLook {
  tirn::Glyph Glyph = U'.';
  std::string Color;
};
TileLook glyphFor(std::uint8_t type, Int depth);

std::string hpColor(Int hp, Int max);
std::string hungerColor(const std::string& label);
std::string logKindColor(LogKind kind);
// "(####------)" in the health colour; always coloured.
std::string hpBar(Int hp, Int max, Int width);
// Greedy word wrap; a word longer than width stays whole on its own line.
std::vector<std::string> wrapText(const std::string& s, Int width);

std::string statusLine(const GameState& gs, bool color);
std::string statusEquipLine(const GameState& gs, bool color);
std::string messagePane(const GameState& gs, bool color);

// ---- Inventory and pick lists (inventory_screens.cpp) ---------------------------------------

// Key code ('a'..'z') -> slot index (inventory screens) or label position (pick lists).
using LetterMap = std::map<char32_t, Int>;
using InventoryPage = std::vector<OrderedSlot>;

struct InventoryScreenResult {
  std::string Text;
  LetterMap Letters;  // the page shown: page-local letters to slot indices
  Int Pages = 1;
};
// `page` is clamped into the pages that exist.
InventoryScreenResult InventoryScreen(const GameState& gs, const std::string& title, const std::string& footer,
                                      Int page);
// Letters of the whole pack in display order, "a" onwards (at most 26). Empty without a pack.
LetterMap GlobalInventoryLetters(const GameState& gs);
// Splits the display order into pages of at most 16 lines (group headers included).
std::vector<InventoryPage> paginateInventory(const Inventory& inv, const std::vector<OrderedSlot>& ordered);

struct PickListResult {
  std::string Text;
  LetterMap Letters;  // letters to positions in the label list
};
PickListResult GroundItemsScreen(const std::string& title, const std::string& footer,
                                 const std::vector<std::string>& labels);

// ---- Player's Guide viewer (help_viewer.cpp) -------------------------------------------------

// The built-in Player's Guide, as Markdown.
const std::string& PlayersGuideText();
// The guide flattened to ASCII display lines of the given width.
std::vector<std::string> helpLines(Int width);
Int helpPageCount(Int width);
// One screen of the guide; the page is clamped, a width below 1 means 78.
std::string RenderHelp(Int page, Int width);

// The same, for any Markdown text (the guide is one instance of it).
std::vector<std::string> helpLinesOf(const std::string& markdown, Int width);
std::string renderHelpPage(const std::vector<std::string>& lines, Int page);

std::string cleanMarkdown(const std::string& line);
std::string asciiFold(const std::string& text);
bool isPreformatted(const std::string& line);

// ---- Intro screen (title_screens.cpp) ---------------------------------------------------------

std::string RenderIntro(const std::string& occupationLine, const Quest& quest);

// ---- Death, victory and the Hall of Fame (end_screens.cpp) ----------------------------------

std::string RenderGameOver(const GameState& gs);
std::string RenderVictory(const GameState& gs);
std::string tombstone(Int depth);
// Rank 0 or less: not ranked.
std::string RenderScoreboard(const std::vector<ScoreEntry>& board, Int yourScore, Int yourRank);
// The run's seed as the end screen shows it, two lines without a final line break.
std::string SeedLine(const GameState& gs);
// The death or victory screen and the seed, joined with the score block, without paging.
std::string EndScreenContent(const GameState& gs, const std::vector<ScoreEntry>& board, Int score, Int rank);
// termRows is the terminal's height, 0 or less when unknown.
Int EndScreenPageCount(const std::string& content, Int termRows);
std::string RenderEndScreenPage(const std::string& content, Int page, Int termRows);
std::string stripANSI(const std::string& text);
std::string stripFooterLine(const std::string& text);

}  // namespace tirn
