/*
 * Pins what the main screen prints: header, map with fog and overlay, status lines, message pane
 * and borders, with and without colour. Most tests build a small room with roomState, render it to
 * a string, cut that into rows with frameLines and compare rows by index. Whole-frame rendering
 * takes its colour setting from NO_COLOR and TERM, which the entire process shares, so a test that
 * changes them first creates an EnvGuard. The status and pane helpers get colour as an argument
 * and need no guard.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "term/screens.h"

namespace tirn {
namespace {

// Sets NO_COLOR / TERM for one test and puts the previous values back afterwards.
class EnvGuard {
 public:
  EnvGuard() : noColor_(get("NO_COLOR")), term_(get("TERM")) {}
  // Runs on every way out of a test, including the early return of a failed ASSERT, so later tests
  // see the old environment.
  ~EnvGuard() {
    restore("NO_COLOR", noColor_);
    restore("TERM", term_);
  }
  // Changes the process environment and undoes nothing itself; the caller needs a living EnvGuard.
  static void Set(const char* name, const std::optional<std::string>& value) { restore(name, value); }

 private:
  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    // Copies the text because the pointer from getenv may become invalid at the next setenv. An
    // unset variable becomes nullopt, which stays distinct from an empty one.
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v) {
      setenv(name, v->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> noColor_, term_;
};

// An empty value is enough: its presence switches colour off.
void colorOff() { EnvGuard::Set("NO_COLOR", ""); }
void colorOn() {
  // Both variables matter, since either a NO_COLOR left over from the caller or a dumb terminal
  // would turn colour off.
  EnvGuard::Set("NO_COLOR", std::nullopt);
  EnvGuard::Set("TERM", "xterm-256color");
}

// A walled room of w x h cells, fully seen and in view, with the player in the middle.
GameState roomState(Int w, Int h, Int depth = 1) {
  GameState gs;
  Level& lv = gs.CurrentLevel;
  lv.Depth = depth;
  lv.Name = "Dungeon Level " + std::to_string(depth);
  // Rows come first, so a cell is Tiles[y][x]. The grid needs its full size before Set can place
  // the walls.
  lv.Tiles.assign(static_cast<std::size_t>(h), std::vector<Tile>(static_cast<std::size_t>(w), Tile{FLOOR}));
  for (Int x = 0; x < w; ++x) {
    lv.Set(x, 0, WALL);
    lv.Set(x, h - 1, WALL);
  }
  for (Int y = 0; y < h; ++y) {
    lv.Set(0, y, WALL);
    lv.Set(w - 1, y, WALL);
  }
  lv.Seen.assign(static_cast<std::size_t>(h), std::vector<bool>(static_cast<std::size_t>(w), true));
  // A copy of the same shape as Seen. The renderer ignores fog when the grids do not fit the map,
  // so tests that narrow the view change single cells and leave the size alone.
  gs.visible = lv.Seen;
  // Whole-number halves: a 6 x 3 room puts the player on (3, 1), a 10 x 4 room on (5, 2).
  gs.Player.X = w / 2;
  gs.Player.Y = h / 2;
  gs.Player.HitPoints = 10;
  gs.Player.MaxHitPoints = 10;
  gs.Player.Hunger = 650;
  gs.Player.Inventory = NewInventory();
  return gs;
}

std::vector<std::string> frameLines(const std::string& frame) {
  std::string body = frame;
  const std::string prefix = "\x1b[2J\x1b[H";
  if (body.rfind(prefix, 0) == 0) body.erase(0, prefix.size());
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = body.find('\n', start)) != std::string::npos) {
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  // After the loop, start is one past the last line break. It equals the size only if no
  // unfinished row follows.
  EXPECT_EQ(start, body.size()) << "the frame must end with a line end";
  return lines;
}

std::size_t visibleLength(const std::string& line) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Skips to the final byte of the sequence, the first one between @ and ~ that is not the
    // opening bracket; the outer loop then steps over it. For ESC[38;5;240m+ the skip stops at m,
    // and only the plus is counted. Outside sequences bytes are counted, which equals columns for
    // ASCII rows.
    if (line[i] == '\x1b') {
      while (i < line.size() && !(line[i] >= '@' && line[i] <= '~' && line[i] != '[')) ++i;
      continue;
    }
    ++n;
  }
  return n;
}

TEST(ColorEnabled, FollowsNoColorAndDumbTerminal) {
  EnvGuard guard;
  struct Case {
    std::optional<std::string> noColor, term;
    bool want;
  };
  // NO_COLOR works by being set, even when empty, while TERM must be exactly "dumb": "dumber" and
  // an unset TERM both leave colour on.
  const Case cases[] = {
      {std::nullopt, "xterm-256color", true}, {std::nullopt, std::nullopt, true}, {"", "xterm", false},
      {"1", "xterm", false},                  {std::nullopt, "dumb", false},      {std::nullopt, "dumber", true},
  };
  for (const auto& c : cases) {
    EnvGuard::Set("NO_COLOR", c.noColor);
    EnvGuard::Set("TERM", c.term);
    EXPECT_EQ(colorEnabled(), c.want) << "NO_COLOR=" << c.noColor.value_or("<unset>")
                                      << " TERM=" << c.term.value_or("<unset>");
  }
}

TEST(MainScreen, FullLevelIsThirtyLinesOfEightyColumns) {
  EnvGuard guard;
  GameState gs = roomState(kMapWidth, kMapHeight);
  gs.messages = {{"You enter the dungeon.", LogNormal, 1}};
  for (bool color : {false, true}) {
    color ? colorOn() : colorOff();
    const std::string frame = Render(gs);
    ASSERT_EQ(frame.rfind("\x1b[2J\x1b[H", 0), 0u);
    const auto lines = frameLines(frame);
    // Eight rows surround the map: header, lower border, two status lines, three pane rows and the
    // closing border. The other 22 are map rows, so the status starts at index 24 and the pane at
    // 26.
    ASSERT_EQ(lines.size(), 30u) << "colour " << color;
    // The status lines and pane rows are as long as their text; every other line is 80 wide.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i >= 24 && i <= 28) continue;
      EXPECT_EQ(visibleLength(lines[i]), 80u) << "line " << i << " colour " << color;
    }
    EXPECT_EQ(visibleLength(lines[26]), std::string("You enter the dungeon.").size());
  }
}

TEST(MainScreen, WithoutColourOnlyTheLeadingClearSequenceIsAnEscape) {
  EnvGuard guard;
  GameState gs = roomState(kMapWidth, kMapHeight);
  // The item and the monster bring colours of their own, so a path that prints those without
  // checking the setting would show up here.
  gs.CurrentLevel.Items.push_back({Item{ItemPotion, EffectNone, "Healing Potion", U'!', "\x1b[38;5;199m"}, {3, 3}});
  gs.CurrentLevel.Monsters.push_back(Monster{.X = 4, .Y = 4, .Glyph = U'r', .Color = "\x1b[38;5;94m"});
  gs.messages = {{"The rat bites!", LogDanger, 1}};
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and could not share one list.
  for (auto setup : {+[] { EnvGuard::Set("NO_COLOR", ""); }, +[] {
                       EnvGuard::Set("NO_COLOR", std::nullopt);
                       EnvGuard::Set("TERM", "dumb");
                     }}) {
    setup();
    const std::string frame = RenderWithBanner(gs, "Throw which way?");
    ASSERT_EQ(frame.rfind("\x1b[2J\x1b[H", 0), 0u);
    // The clear sequence is 4 + 3 = 7 bytes long, so the search starts just past it.
    EXPECT_EQ(frame.find('\x1b', 7), std::string::npos);
    EXPECT_NE(frame.find("\n  Throw which way?\n"), std::string::npos);
  }
}

TEST(MainScreen, HeaderCentresTheTitleBeforeTheLevelName) {
  EnvGuard guard;
  colorOff();
  struct Case {
    std::string name;
    std::string want;
  };
  // The "=" signs fill what 80 columns leave after two corners, the 15-wide title and the label
  // with its blanks: 80 - 2 - 15 - 19 = 44 for the first case and 80 - 2 - 15 - 8 = 55 for the
  // second.
  const Case cases[] = {
      // " [Dungeon Level 1] " is 19 wide: 44 "=" split 22 / 22.
      {"Dungeon Level 1", "+" + std::string(22, '=') + " T I R N alpha " + std::string(22, '=') + " [Dungeon Level 1] +"},
      // " [Cave] " is 8 wide: 55 split 27 / 28, the odd one on the right.
      {"Cave", "+" + std::string(27, '=') + " T I R N alpha " + std::string(28, '=') + " [Cave] +"},
      // Too long for 80 columns: one "=" on each side and the line grows.
      {std::string(60, 'x'), "+= T I R N alpha = [" + std::string(60, 'x') + "] +"},
  };
  for (const auto& c : cases) {
    // The header is 80 wide whatever the map measures, so a tiny room is enough.
    GameState gs = roomState(10, 4);
    gs.CurrentLevel.Name = c.name;
    EXPECT_EQ(frameLines(Render(gs))[0], c.want);
  }
  // Characters, not bytes: an accented name is as wide as its letters.
  GameState gs = roomState(10, 4);
  gs.CurrentLevel.Name = "Caf\xC3\xA9";  // 4 characters, 5 bytes
  // Counted in bytes the label would be 9 wide and leave 54, or 27 on each side. The 28 on the
  // right shows that characters are counted.
  EXPECT_EQ(frameLines(Render(gs))[0],
            "+" + std::string(27, '=') + " T I R N alpha " + std::string(28, '=') + " [Caf\xC3\xA9] +");
}

TEST(MainScreen, ColouredHeaderAndBorders) {
  EnvGuard guard;
  colorOn();
  GameState gs = roomState(10, 4);
  gs.CurrentLevel.Name = "Cave";
  const auto lines = frameLines(Render(gs));
  // Each part switches straight to the next colour; there is a single reset, at the end of the
  // row.
  EXPECT_EQ(lines[0], "\x1b[38;5;240m+" + std::string(27, '=') + "\x1b[1;38;5;201m T I R N alpha \x1b[38;5;240m" +
                          std::string(28, '=') + "\x1b[38;5;231m [Cave] \x1b[38;5;240m+\x1b[0m");
  // Four map rows follow the header, which puts the lower border at index 5.
  EXPECT_EQ(lines[5], "\x1b[38;5;240m+" + std::string(78, '-') + "+\x1b[0m");
  EXPECT_EQ(lines.back(), "\x1b[38;5;240m+" + std::string(78, '=') + "+\x1b[0m");
}

// Row 1 of a 6x3 map: never-seen cell, remembered cells, cells in view.
TEST(MainScreen, FogHidesUnseenCellsAndGreysRememberedOnes) {
  EnvGuard guard;
  GameState gs = roomState(6, 3);
  Level& lv = gs.CurrentLevel;
  gs.Player.X = 4;
  gs.Player.Y = 1;
  lv.Seen[1][0] = false;
  // Cells 1 and 2 stay in Seen and become remembered ones; cell 0 is missing from both grids.
  gs.visible[1][0] = gs.visible[1][1] = gs.visible[1][2] = false;
  // (1,1) remembered with an item under a monster; (3,1) in view with the same pair.
  lv.Items.push_back({Item{ItemPotion, EffectNone, "Healing Potion", U'!', "\x1b[38;5;199m"}, {1, 1}});
  lv.Items.push_back({Item{ItemPotion, EffectNone, "Healing Potion", U'!', "\x1b[38;5;199m"}, {3, 1}});
  lv.Monsters.push_back(Monster{.X = 1, .Y = 1, .Glyph = U'g', .Color = "\x1b[38;5;34m"});
  lv.Monsters.push_back(Monster{.X = 3, .Y = 1, .Glyph = U'g', .Color = "\x1b[38;5;34m"});

  colorOff();
  // Map row y is frame row y + 1 because of the header. A remembered cell shows its item but hides
  // the monster on it, while the same pair in view shows the monster.
  EXPECT_EQ(frameLines(Render(gs))[2], " !.g@#");

  colorOn();
  const std::string dim = "\x1b[38;5;240m", reset = "\x1b[0m";
  // Remembered cells trade their own colour for grey, and the never-seen cell is a bare blank with
  // no escape sequences around it.
  EXPECT_EQ(frameLines(Render(gs))[2], " " + dim + "!" + reset + dim + "." + reset + "\x1b[38;5;34mg" + reset +
                                           "\x1b[1;38;5;226m@" + reset + "\x1b[38;5;248m#" + reset);
}

TEST(MainScreen, MismatchedFogGridsShowEverything) {
  EnvGuard guard;
  colorOff();
  GameState gs = roomState(6, 3);
  // Moves the player off (3, 1), the centre of this room, because the monster goes there.
  gs.Player.X = 2;
  // On its own this would blank the whole map. Since visible does not match the map's width, the
  // fog is ignored altogether and even the monster shows.
  gs.CurrentLevel.Seen.assign(3, std::vector<bool>(6, false));
  gs.visible.assign(3, std::vector<bool>(5, false));  // one column short
  gs.CurrentLevel.Monsters.push_back(Monster{.X = 3, .Y = 1, .Glyph = U'r'});
  EXPECT_EQ(frameLines(Render(gs))[2], "#.@r.#");
  // An empty grid counts as a mismatch too.
  gs.visible.clear();
  EXPECT_EQ(frameLines(Render(gs))[2], "#.@r.#");
}

TEST(MainScreen, LatestItemOrMonsterOnACellIsDrawn) {
  EnvGuard guard;
  colorOff();
  GameState gs = roomState(6, 3);
  gs.Player.X = 4;
  Level& lv = gs.CurrentLevel;
  lv.Items.push_back({Item{.Glyph = U'!'}, {1, 1}});
  lv.Items.push_back({Item{.Glyph = U'?'}, {1, 1}});
  lv.Monsters.push_back(Monster{.X = 2, .Y = 1, .Glyph = U'r'});
  lv.Monsters.push_back(Monster{.X = 2, .Y = 1, .Glyph = U'k'});
  gs.visible[1][1] = false;  // remembered: still the latest item
  EXPECT_EQ(frameLines(Render(gs))[2], "#?k.@#");
}

TEST(MainScreen, TileGlyphsFollowTheTableAndTheDepthTheme) {
  EnvGuard guard;
  colorOn();
  struct Case {
    std::uint8_t type;
    Int depth;
    char32_t glyph;
    std::string color;
  };
  // Walls go from 248 at depth 3 to 180 at depth 4, so these two rows hold one theme boundary in
  // place. The bare type 200 checks the fallback: it looks like floor, in the same 101 that floor
  // has at depth 6.
  const Case cases[] = {
      {FLOOR, 1, U'.', "\x1b[38;5;238m"},        {WALL, 3, U'#', "\x1b[38;5;248m"},
      {WALL, 4, U'#', "\x1b[38;5;180m"},         {FLOOR, 6, U'.', "\x1b[38;5;101m"},
      {DUNGEON_FLOOR, 7, U',', "\x1b[38;5;95m"}, {WALL, 10, U'#', "\x1b[38;5;137m"},
      {RUBBLE, 11, U'\'', "\x1b[38;5;52m"},      {WALL, 15, U'#', "\x1b[38;5;131m"},
      {STAIR_DOWN, 1, U'>', "\x1b[38;5;231m"},   {STAIR_UP, 1, U'<', "\x1b[38;5;231m"},
      {CORRIDOR, 9, U'.', "\x1b[38;5;243m"},     {LAVA, 9, U'~', "\x1b[38;5;196m"},
      {FOUNTAIN, 1, U'=', "\x1b[38;5;39m"},      {ORB, 15, U'*', "\x1b[1;38;5;201m"},
      {ALTAR, 2, U'_', "\x1b[38;5;255m"},        {DRIED_FOUNTAIN, 2, U'=', "\x1b[38;5;240m"},
      {DOOR, 2, U'+', "\x1b[38;5;130m"},         {MOSS, 8, U'"', "\x1b[38;5;65m"},
      {DOOR_OPEN, 2, U'/', "\x1b[38;5;130m"},    {200, 5, U'.', "\x1b[38;5;101m"},
  };
  for (const auto& c : cases) {
    const TileLook look = glyphFor(c.type, c.depth);
    // Printed as int because a uint8_t would go to the stream as a character.
    EXPECT_EQ(look.Glyph, c.glyph) << int(c.type);
    EXPECT_EQ(look.Color, c.color) << int(c.type) << " at depth " << c.depth;
  }
}

TEST(MainScreen, OverlayDrawsOnlyOnCellsInView) {
  EnvGuard guard;
  colorOff();
  GameState gs = roomState(6, 3);
  gs.Player.X = 1;
  // The cell stays in Seen, so it is drawn as remembered floor and only the overlay is refused
  // there.
  gs.visible[1][4] = false;
  EXPECT_EQ(frameLines(renderWithOverlay(gs, {2, 1}, U')'))[2], "#@)..#");
  EXPECT_EQ(frameLines(renderWithOverlay(gs, {4, 1}, U')'))[2], "#@...#");
  // Glyph 0 means no overlay: the row comes out as if none were asked for, although the cell is in
  // view.
  EXPECT_EQ(frameLines(renderWithOverlay(gs, {2, 1}, 0))[2], "#@...#");
  colorOn();
  EXPECT_NE(renderWithOverlay(gs, {2, 1}, U')').find("\x1b[1;38;5;229m)\x1b[0m"), std::string::npos);
}

// A row far longer than the screen, a colour longer than any buffer and a glyph beyond
// ASCII: every cell still comes out whole and in order.
TEST(MainScreen, WideRowsLongColoursAndWideGlyphsComeOutWhole) {
  EnvGuard guard;
  colorOn();
  // A floor cell takes 11 bytes of colour, 1 of glyph and 4 of reset, so 300 cells come to about
  // 4800 bytes even before the 3000-digit colour is added.
  const Int w = 300;
  GameState gs = roomState(w, 3);
  gs.Player.X = 7;
  const std::string longColour = "\x1b[38;5;" + std::string(3000, '1') + "m";
  gs.CurrentLevel.Monsters.push_back(Monster{.X = 100, .Y = 1, .Glyph = U'g', .Color = longColour});
  gs.CurrentLevel.Monsters.push_back(Monster{.X = 200, .Y = 1, .Glyph = U'\u00e9', .Color = "\x1b[38;5;34m"});
  const std::string wall = "\x1b[38;5;248m", floor = "\x1b[38;5;238m", reset = "\x1b[0m";
  std::string want;
  for (Int x = 0; x < w; ++x) {
    if (x == 0 || x == w - 1) want += wall + "#";
    else if (x == 7) want += "\x1b[1;38;5;226m@";
    else if (x == 100) want += longColour + "g";
    else if (x == 200) want += "\x1b[38;5;34m\u00e9";
    else want += floor + ".";
    // Every cell closes with its own reset, even when its neighbour has the same colour.
    want += reset;
  }
  EXPECT_EQ(frameLines(Render(gs))[2], want);
}

TEST(MainScreen, LevelWithoutRowsStillHasHeaderStatusAndPane) {
  EnvGuard guard;
  colorOff();
  // Built without roomState, so there are neither map rows nor a pack; the equipment line falls
  // back to zero gold and dashes.
  GameState gs;
  gs.CurrentLevel.Name = "Nowhere";
  gs.messages = {{std::string(45, 'a') + " " + std::string(10, 'b'), LogNormal, 1}};
  const auto lines = frameLines(Render(gs));
  ASSERT_EQ(lines.size(), 8u);
  // The hunger label is asked from the state because this test never sets Hunger.
  EXPECT_EQ(lines[2], "HP: 0/0  Lv: 1  XP: 0  AC: 0  " + gs.HungerStatus());
  EXPECT_EQ(lines[3], "Gold: 0  Wp: -  Ar: -");
  // With no map the pane wraps at 40.
  EXPECT_EQ(lines[4], std::string(45, 'a'));
  // The two words need 45 + 1 + 10 = 56 columns and would share a row at 80; the break shows the
  // narrower width. The first word is longer than 40 but is not cut.
  EXPECT_EQ(lines[5], std::string(10, 'b'));
}

TEST(HpBar, FillAndColourFollowTheRatio) {
  const std::string red = "\x1b[38;5;203m", yellow = "\x1b[38;5;221m", green = "\x1b[38;5;77m";
  struct Case {
    Int hp, max, width;
    int filled;
    std::string color;
  };
  // Exactly half is still yellow; 6 of 10 is green. Values outside the range are held to the bar,
  // so 15 of 10 fills ten cells and -3 none. A maximum of 0 must work too: 3 of 0 is full and
  // green, 0 of 0 empty and red.
  const Case cases[] = {
      {2, 10, 10, 2, red},    {5, 10, 10, 5, yellow}, {6, 10, 10, 6, green}, {10, 10, 10, 10, green},
      {15, 10, 10, 10, green}, {-3, 10, 10, 0, red},  {0, 0, 10, 0, red},    {3, 0, 10, 10, green},
  };
  for (const auto& c : cases) {
    // The unfilled part is grey, so the colour has to be switched on again for the closing
    // bracket.
    const std::string want = c.color + "(" + std::string(c.filled, '#') + "\x1b[38;5;240m" +
                             std::string(c.width - c.filled, '-') + c.color + ")\x1b[0m";
    EXPECT_EQ(hpBar(c.hp, c.max, c.width), want) << c.hp << "/" << c.max;
  }
  EXPECT_EQ(hpColor(1, 0), green);
  // The ratio of two negatives is +5, hence green although the hit points are below zero.
  EXPECT_EQ(hpColor(-5, -1), green);
}

TEST(StatusLines, PlainAndColouredStatus) {
  GameState gs = roomState(6, 3);
  gs.Player.HitPoints = 7;
  gs.Player.MaxHitPoints = 20;
  gs.Player.Level = 3;
  gs.Player.Experience = 75;
  gs.Player.BaseAC = 6;
  auto armor = std::make_shared<Item>(Item{.Kind = ItemArmor, .Name = "Leather Armor", .DefenseBonus = 2});
  gs.Player.Inventory->Slots[0] = armor;
  gs.Player.Inventory->Armor = armor;
  const std::string hunger = gs.HungerStatus();
  // Worn armour lowers the number: base 6 less a defence of 2 gives AC 4.
  EXPECT_EQ(statusLine(gs, false), "HP: 7/20  Lv: 3  XP: 75  AC: 4  " + hunger + "\n");
  // The bar comes from hpBar, whose form has a test of its own. At 7 of 20, or 35 percent, the
  // text beside it is yellow.
  EXPECT_EQ(statusLine(gs, true), hpBar(7, 20, 10) + " \x1b[38;5;221mHP: 7/20\x1b[0m  Lv: 3  XP: 75  AC: 4  " +
                                      hungerColor(hunger) + hunger + "\x1b[0m\n");
}

TEST(StatusLines, HungerLabelsAndColours) {
  struct Case {
    Int hunger;
    std::string label, color;
  };
  // Takes one sample from each label, so the exact limits between labels are not fixed here.
  const Case cases[] = {
      {0, "Fainting", "\x1b[38;5;203m"}, {50, "Starving", "\x1b[38;5;203m"}, {150, "Hungry", "\x1b[38;5;221m"},
      {650, "Fed", "\x1b[38;5;240m"},    {900, "Satiated", "\x1b[38;5;77m"},
  };
  for (const auto& c : cases) {
    GameState gs = roomState(6, 3);
    gs.Player.Hunger = c.hunger;
    EXPECT_EQ(gs.HungerStatus(), c.label);
    // The colour is chosen by the label, not by the hunger number, so a renamed label needs its
    // colour looked after as well.
    EXPECT_EQ(hungerColor(c.label), c.color);
    EXPECT_EQ(statusLine(gs, false), "HP: 10/10  Lv: 1  XP: 0  AC: 0  " + c.label + "\n");
  }
}

TEST(StatusLines, EquipmentNamesAreShortenedPastEighteenCharacters) {
  GameState gs = roomState(6, 3);
  auto& inv = *gs.Player.Inventory;
  inv.Gold = 37;
  auto weapon = std::make_shared<Item>(Item{.Kind = ItemWeapon, .Name = "Sword of Eighteen!"});  // 18
  auto armor = std::make_shared<Item>(Item{.Kind = ItemArmor, .Name = "Mail of Nineteen Ch"});   // 19
  inv.Slots[0] = weapon;
  inv.Slots[1] = armor;
  inv.Weapon = weapon;
  inv.Armor = armor;
  // A name of 18 characters stays whole. A longer one keeps its first 17 and gains three dots,
  // which makes it 20 wide and explains the blank before the dots in the armour's name.
  EXPECT_EQ(statusEquipLine(gs, false), "Gold: 37  Wp: Sword of Eighteen!  Ar: Mail of Nineteen ...\n");
  EXPECT_EQ(statusEquipLine(gs, true),
            "\x1b[38;5;220mGold: 37\x1b[0m  Wp: Sword of Eighteen!  Ar: Mail of Nineteen ...\n");

  // The wielded pointer and slot 0 share this item, so one change reaches both.
  weapon->Name = "Sword of Nineteen C";
  gs.Player.AcidHits = 3;
  // The acid note follows the shortened name and does not count towards its length.
  EXPECT_EQ(statusEquipLine(gs, false), "Gold: 37  Wp: Sword of Nineteen... [acid 3]  Ar: Mail of Nineteen ...\n");

  gs.Player.Inventory.reset();
  gs.Player.AcidHits = 0;
  // The gold of 37 went with the pack that held it.
  EXPECT_EQ(statusEquipLine(gs, false), "Gold: 0  Wp: -  Ar: -\n");
}

TEST(MessagePane, NewestOnTopWrappedToTheMapWidth) {
  GameState gs = roomState(kMapWidth, 3);
  const std::string exact(80, 'm');  // one word of exactly the map width
  gs.messages = {
      {"oldest", LogNormal, 1}, {"older", LogNormal, 1}, {"You wait.", LogNormal, 3}, {exact, LogGood, 1}};
  // The full-width word takes exactly one row, with no empty one after it. A count of 3 adds the
  // suffix while a count of 1 adds nothing, and "oldest" falls off because the pane has three
  // rows.
  EXPECT_EQ(messagePane(gs, false), exact + "\nYou wait. (x3)\nolder\n");

  // One more word pushes onto a second row, which is dimmed, and the older ones move down.
  gs.messages.back().Text = std::string(76, 'm') + " more words";
  // 76 + 1 + 4 = 81 is one column too many, so "more" opens the second row.
  EXPECT_EQ(messagePane(gs, false), std::string(76, 'm') + "\nmore words\nYou wait. (x3)\n");
  // Only the first row of the newest message carries the colour of its kind; its second row and
  // the older messages are grey.
  EXPECT_EQ(messagePane(gs, true), "\x1b[38;5;77m" + std::string(76, 'm') + "\x1b[0m\n\x1b[38;5;240mmore words\x1b[0m\n" +
                                       "\x1b[38;5;240mYou wait. (x3)\x1b[0m\n");
}

TEST(MessagePane, ShortLogLeavesEmptyRowsAndOnlyFiveEntriesCount) {
  GameState gs = roomState(20, 3);
  // Unused rows are still printed, which keeps the frame's height the same however short the log
  // is.
  EXPECT_EQ(messagePane(gs, true), "\n\n\n");
  gs.messages = {{"Blocked.", LogWarning, 1}};
  EXPECT_EQ(messagePane(gs, true), "\x1b[38;5;221mBlocked.\x1b[0m\n\n\n");
  // Text and layout stay the same from here on; only the kind changes, and with it the colour.
  gs.messages.back().Kind = LogDanger;
  EXPECT_EQ(messagePane(gs, true), "\x1b[38;5;203mBlocked.\x1b[0m\n\n\n");
  gs.messages.back().Kind = LogNormal;
  EXPECT_EQ(messagePane(gs, true), "\x1b[38;5;250mBlocked.\x1b[0m\n\n\n");

  // A sixth-newest entry never shows, even when the five newer ones are empty of rows.
  gs.messages = {{"sixth", LogNormal, 1}};
  for (int i = 0; i < 5; ++i) gs.messages.push_back({"   ", LogNormal, 1});
  EXPECT_EQ(messagePane(gs, false), "\n\n\n");
}

TEST(WrapText, GreedyWordWrap) {
  struct Case {
    std::string text;
    Int width;
    std::vector<std::string> want;
  };
  // Blank text gives one empty row, not an empty list, and width 0 turns wrapping off. Runs of
  // blanks and line breaks become single blanks, so the case at 13 fits exactly: 3 + 1 + 3 + 1 +
  // 5. A word longer than the width gets a row to itself. The accented pair is 7 characters wide
  // but 11 bytes long.
  const Case cases[] = {
      {"", 10, {""}},
      {"  \t ", 10, {""}},
      {"one two three", 0, {"one two three"}},
      {"one two three", 7, {"one two", "three"}},
      {"one  two\nthree", 13, {"one two three"}},
      {"one two three", 6, {"one", "two", "three"}},
      {"a unbreakableword b", 5, {"a", "unbreakableword", "b"}},
      {"\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", 7, {"\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9"}},  // counts characters
  };
  for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.width), c.want) << c.text << " / " << c.width;
}

TEST(MainScreen, RenderingLeavesTheGameUntouched) {
  EnvGuard guard;
  colorOn();
  GameState gs = roomState(kMapWidth, kMapHeight);
  gs.messages = {{"hello", LogGood, 1}};
  const auto before = gs.messages.size();
  const std::string a = Render(gs);
  // Equal output from a second call shows that the first left nothing behind that changes the
  // picture; the turn counter below shows that drawing takes no game time.
  EXPECT_EQ(Render(gs), a);
  EXPECT_EQ(gs.messages.size(), before);
  EXPECT_EQ(gs.turns, 0);
}

}  // namespace
}  // namespace tirn
