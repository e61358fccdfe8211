// The main game frame: header, map with fog of war, status block, message pane, footer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "term/ansi.h"
#include "term/screens.h"

namespace tirn {
namespace {

// Plain ASCII, so appendHeader can use its size() as its width: 15 columns.
constexpr std::string_view kTitleText = " T I R N alpha ";
constexpr Int kFrameInner = 78;  // columns between the two border characters

struct Theme {
  std::string_view wall, floor;
};

// Picks the wall and floor colours by depth band: up to 3, 4 to 6, 7 to 10, and 11 or deeper. The
// tests must run from shallow to deep, since each one relies on the earlier ones having failed; a
// depth of 0 or less lands in the first band.
Theme themeFor(Int depth) {
  if (depth <= 3) return {"\x1b[38;5;248m", "\x1b[38;5;238m"};
  if (depth <= 6) return {"\x1b[38;5;180m", "\x1b[38;5;101m"};
  if (depth <= 10) return {"\x1b[38;5;137m", "\x1b[38;5;95m"};
  return {"\x1b[38;5;131m", "\x1b[38;5;52m"};
}

struct Look {
  char32_t glyph;
  // A view, not a copy: the text it points at must outlive the Look.
  std::string_view color;
};

// The tile's look with colours kept as views of static text, so the map loop never allocates.
Look LookOfTile(std::uint8_t type, const Theme& theme) {
  switch (type) {
    case FLOOR: return {U'.', theme.floor};
    case WALL: return {U'#', theme.wall};
    case STAIR_DOWN: return {U'>', "\x1b[38;5;231m"};
    case STAIR_UP: return {U'<', "\x1b[38;5;231m"};
    case CORRIDOR: return {U'.', "\x1b[38;5;243m"};
    case LAVA: return {U'~', "\x1b[38;5;196m"};
    case FOUNTAIN: return {U'=', "\x1b[38;5;39m"};
    case ORB: return {U'*', "\x1b[1;38;5;201m"};
    case DUNGEON_FLOOR: return {U',', theme.floor};
    case ALTAR: return {U'_', "\x1b[38;5;255m"};
    case DRIED_FOUNTAIN: return {U'=', "\x1b[38;5;240m"};
    case DOOR: return {U'+', "\x1b[38;5;130m"};
    case RUBBLE: return {U'\'', theme.floor};
    case MOSS: return {U'"', "\x1b[38;5;65m"};
    case DOOR_OPEN: return {U'/', "\x1b[38;5;130m"};
    // A type without a case of its own is drawn as floor, so the cell still takes up its column.
    default: return {U'.', theme.floor};
  }
}

// The map's bytes gather in a buffer on the stack and reach the frame a buffer at a time. A
// map cell is a colour sequence, a glyph and a reset, and three appends to the frame's string
// per cell cost more than all the rest of the cell's work. `finish` hands over the rest.
class MapBytes {
 public:
  // The target string is held by reference and must outlive this object. No destructor flushes, so
  // finish() has to be the last call, or the buffered tail never reaches the frame.
  explicit MapBytes(std::string& out) : out_(out) {}
  // Not copyable: w_ and end_ point into this object's own buf_, and a copy's would still point
  // into the original's.
  MapBytes(const MapBytes&) = delete;
  MapBytes& operator=(const MapBytes&) = delete;

  void finish() { flush(); }

  void byte(char c) {
    room(1);
    *w_++ = c;
  }
  void glyph(char32_t g) {
    // Four bytes is the longest UTF-8 form of a character.
    room(4);
    putGlyph(g);
  }
  void cell(std::string_view colour, char32_t g) {
    constexpr std::size_t kTail = 4 + ansi::kReset.size();  // the glyph and the reset
    if (colour.size() + kTail > sizeof buf_) {
      // What is already buffered belongs ahead of this colour, so it has to go out first.
      flush();
      out_ += colour;  // a colour longer than the buffer goes straight to the frame
    } else {
      // Space is made for the colour and its tail together, so the later room(kTail) finds nothing
      // left to flush.
      room(colour.size() + kTail);
      put(colour);
    }
    room(kTail);
    putGlyph(g);
    put(ansi::kReset);
  }

 private:
  // Makes space by emptying the buffer, never by growing it, so a request must not exceed the 2048
  // bytes of buf_; cell() diverts longer colours for this reason.
  void room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - w_) < bytes) flush();
  }
  void flush() {
    out_.append(buf_, static_cast<std::size_t>(w_ - buf_));
    w_ = buf_;
  }
  // Does not check the space left: callers must have made it with room() first.
  void put(std::string_view s) {
    std::memcpy(w_, s.data(), s.size());
    w_ += s.size();
  }
  void putGlyph(char32_t g) {
    // An ASCII character is its own UTF-8 byte, so it can skip the temporary string.
    if (g < 0x80) {
      *w_++ = static_cast<char>(g);
      return;
    }
    std::string utf8;
    ansi::AppendUtf8(utf8, g);  // at most four bytes
    put(utf8);
  }

  std::string& out_;
  char buf_[2048];
  char* w_ = buf_;
  char* const end_ = buf_ + sizeof buf_;
};

void appendBorder(std::string& out, char fill, bool color) {
  if (color) out += ansi::kDim;
  out.push_back('+');
  out.append(kFrameInner, fill);
  out.push_back('+');
  if (color) out += ansi::kReset;
  out.push_back('\n');
}

void appendHeader(std::string& out, const Level& level, bool color) {
  const std::string namePart = " [" + level.Name + "] ";
  // The fill is what the title and the name leave of the 78 columns. For a level named "Cellar"
  // that is 78 - 15 - 10 = 53, split into 26 before the title and 27 after it.
  Int c = kFrameInner - static_cast<Int>(kTitleText.size()) - ansi::Utf8Length(namePart);
  // Keeps one '=' on each side of the title when a long name uses up the space; the line then
  // grows wider than the frame.
  if (c < 2) c = 2;
  const Int left = c / 2;
  const Int right = c - left;
  if (color) out += ansi::kDim;
  out.push_back('+');
  out.append(static_cast<std::size_t>(left), '=');
  if (color) out += ansi::kTitle;
  out += kTitleText;
  if (color) out += ansi::kDim;
  out.append(static_cast<std::size_t>(right), '=');
  if (color) out += ansi::kLevelName;
  out += namePart;
  if (color) out += ansi::kDim;
  out.push_back('+');
  if (color) out += ansi::kReset;
  out.push_back('\n');
}

// The fog grids count only when both match the map's shape exactly; otherwise the whole map
// is drawn as seen and in view.
bool gridMatches(const BoolGrid& g, Int rows, Int cols) {
  // An empty grid fails here, since appendMap has already returned for a map of 0 rows.
  if (static_cast<Int>(g.size()) != rows) return false;
  for (const auto& row : g) {
    if (static_cast<Int>(row.size()) != cols) return false;
  }
  return true;
}

void appendMap(std::string& out, const GameState& gs, Position overlayPos, Glyph overlayGlyph, bool color) {
  const Level& level = gs.CurrentLevel;
  const Int rows = level.Height();
  const Int cols = level.Width();
  if (rows == 0) return;
  const bool fog = gridMatches(level.Seen, rows, cols) && gridMatches(gs.visible, rows, cols);
  const Theme theme = themeFor(level.Depth);

  // The item and the monster drawn on each cell that holds any (the latest in its list wins),
  // in the order the map is drawn: a few dozen marks walked along with the cells, where two
  // grids over the whole map would be cleared and filled for every frame.
  struct Mark {
    Int cell;
    int item = -1;
    int monster = -1;
  };
  std::vector<Mark> marks;
  marks.reserve(level.Items.size() + level.Monsters.size());
  // Numbers the cells row by row, or gives -1 outside the map. Both coordinates need the range
  // check: with 80 columns, x = 80 on row 2 would give 240, which is the first cell of row 3.
  auto cellIndex = [&](Int x, Int y) -> Int {
    if (y < 0 || y >= rows || x < 0 || x >= cols) return -1;
    return y * cols + x;
  };
  for (std::size_t i = 0; i < level.Items.size(); ++i) {
    const Int c = cellIndex(level.Items[i].Position.X, level.Items[i].Position.Y);
    if (c >= 0) marks.push_back({c, static_cast<int>(i), -1});
  }
  for (std::size_t i = 0; i < level.Monsters.size(); ++i) {
    const Int c = cellIndex(level.Monsters[i].X, level.Monsters[i].Y);
    if (c >= 0) marks.push_back({c, -1, static_cast<int>(i)});
  }
  // The sort may leave marks of the same cell in any order; the merge below takes maxima, so that
  // order does not matter.
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.cell < b.cell; });
  // One mark per cell: indices grow along each list, so the larger one is the latest.
  std::size_t kept = 0;
  // Merges in place: kept never runs ahead of the mark being read, so no unread mark is
  // overwritten. Items 3 and 7 and monster 2 on cell 165 become the single mark {165, 7, 2}; the
  // -1 defaults lose to any real index.
  for (const Mark& m : marks) {
    if (kept > 0 && marks[kept - 1].cell == m.cell) {
      marks[kept - 1].item = std::max(marks[kept - 1].item, m.item);
      marks[kept - 1].monster = std::max(marks[kept - 1].monster, m.monster);
    } else {
      marks[kept++] = m;
    }
  }
  marks.resize(kept);
  // The next marked cell the walk meets; past the map when none is left.
  std::size_t nextMark = 0;
  // With no marks left it gives rows * cols, one more than the last cell's index, so the walk
  // needs no separate test for the end of the list.
  auto markedCell = [&] { return nextMark < marks.size() ? marks[nextMark].cell : rows * cols; };
  Int nextCell = markedCell();

  MapBytes bytes(out);
  for (Int y = 0; y < rows; ++y) {
    const auto& tileRow = level.Tiles[static_cast<std::size_t>(y)];
    const Int rowCols = static_cast<Int>(tileRow.size());
    const Int rowStart = y * cols;
    // Marks on cells a shorter row never reached are passed over.
    while (nextCell < rowStart) {
      ++nextMark;
      nextCell = markedCell();
    }
    // Runs over the tile row's own length, which may differ from cols; hence the x < cols tests
    // inside.
    for (Int x = 0; x < rowCols; ++x) {
      int item = -1;
      int mon = -1;
      // In a row longer than cols, rowStart + cols is already the next row's first cell, and
      // without the x test its mark would be drawn here. The mark is taken before the fog test:
      // left behind on an unseen cell, it would block the later marks of the same row.
      if (rowStart + x == nextCell && x < cols) {
        item = marks[nextMark].item;
        mon = marks[nextMark].monster;
        ++nextMark;
        nextCell = markedCell();
      }
      bool seen = true;
      bool inView = true;
      if (fog) {
        // The x test comes first because the fog grids are exactly cols wide; under fog, cells
        // beyond that count as unseen.
        seen = x < cols && level.Seen[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        inView = x < cols && gs.visible[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      }
      if (!seen) {
        // A blank holds the column, so the cells to the right stay in place.
        bytes.byte(' ');
        continue;
      }
      Look look = LookOfTile(tileRow[static_cast<std::size_t>(x)].Type, theme);
      // Each layer replaces the one before, so the order of these tests decides what shows: tile,
      // item, monster, player, then overlay. A monster standing on an item hides it, and a thrown
      // object's glyph covers even the player.
      if (inView) {
        if (item >= 0) {
          const Item& it = level.Items[static_cast<std::size_t>(item)].Item;
          look = {it.Glyph, it.Color};
        }
        if (mon >= 0) {
          const Monster& m = level.Monsters[static_cast<std::size_t>(mon)];
          look = {m.Glyph, m.Color};
        }
        if (gs.Player.X == x && gs.Player.Y == y) look = {U'@', ansi::kPlayer};
        if (overlayGlyph != 0 && overlayPos.X == x && overlayPos.Y == y) look = {overlayGlyph, ansi::kOverlay};
      } else {
        // Remembered: the last thing known to lie there, greyed; creatures are not remembered.
        if (item >= 0) look.glyph = level.Items[static_cast<std::size_t>(item)].Item.Glyph;
        look.color = ansi::kDim;
      }
      if (color) {
        bytes.cell(look.color, look.glyph);
      } else {
        bytes.glyph(look.glyph);
      }
    }
    bytes.byte('\n');
  }
  // Without this the last bytes of the map would be missing, and later appends to out would follow
  // a cut-off row.
  bytes.finish();
}

// The longest weapon or armour name shown whole on the equipment line; shortName cuts anything
// longer.
constexpr Int kEquipNameMax = 18;

std::string shortName(const std::string& name) {
  if (ansi::Utf8Length(name) <= kEquipNameMax) return name;
  return ansi::Utf8Prefix(name, kEquipNameMax - 1) + "...";
}

}  // namespace

bool colorEnabled() {
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  // An unset TERM leaves colour on, and the null test must come first because strcmp needs a real
  // string.
  return !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

// Goes through the same LookOfTile as the map, so both agree on every tile. The colour is copied
// into a string, so the caller's result owns its text.
TileLook glyphFor(std::uint8_t type, Int depth) {
  const Look l = LookOfTile(type, themeFor(depth));
  return {l.glyph, std::string(l.color)};
}

std::string hpColor(Int hp, Int max) {
  // Also keeps a zero maximum out of the division.
  if (max <= 0) return std::string(ansi::kGood);
  // Divided as doubles, since whole numbers would give 0 for any partial health. The limits are
  // inclusive: 5 of 20 is danger, 10 of 20 a warning, 11 of 20 good.
  const double ratio = static_cast<double>(hp) / static_cast<double>(max);
  if (ratio <= 0.25) return std::string(ansi::kDanger);
  if (ratio <= 0.5) return std::string(ansi::kWarning);
  return std::string(ansi::kGood);
}

// Matches the label's exact text, so a label reworded in HungerStatus() would drop to the normal
// colour until it is changed here too.
std::string hungerColor(const std::string& label) {
  if (label == "Fed") return std::string(ansi::kDim);
  if (label == "Hungry") return std::string(ansi::kWarning);
  if (label == "Satiated") return std::string(ansi::kGood);
  if (label == "Starving" || label == "Fainting") return std::string(ansi::kDanger);
  return std::string(ansi::kNormal);
}

std::string logKindColor(LogKind kind) {
  switch (kind) {
    case LogGood: return std::string(ansi::kGood);
    case LogDanger: return std::string(ansi::kDanger);
    case LogWarning: return std::string(ansi::kWarning);
    default: return std::string(ansi::kNormal);
  }
}

std::string hpBar(Int hp, Int max, Int width) {
  if (max < 1) max = 1;
  if (width < 0) width = 0;
  // Rounds down: 7 of 20 at width 10 gives 70 / 20 = 3 marks, and 1 of 20 gives none. The limits
  // below handle negative or excess health and keep width - filled from going negative before it
  // becomes an unsigned count.
  Int filled = hp * width / max;
  if (filled < 0) filled = 0;
  if (filled > width) filled = width;
  const std::string color = hpColor(hp, max);
  std::string out;
  out.reserve(static_cast<std::size_t>(width) + 48);
  out += color;
  out.push_back('(');
  out.append(static_cast<std::size_t>(filled), '#');
  out += ansi::kDim;
  out.append(static_cast<std::size_t>(width - filled), '-');
  out += color;
  out.push_back(')');
  out += ansi::kReset;
  return out;
}

std::vector<std::string> wrapText(const std::string& s, Int width) {
  if (width < 1) return {s};
  // The words are views of s; only the lines are built.
  std::vector<std::string_view> words;
  const std::string_view text(s);
  std::size_t i = 0;
  // Only ASCII whitespace parts words, so the bytes of multi-byte characters stay together. Line
  // breaks count as spaces, and a run of them becomes one space in the output.
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    // Trailing whitespace ends the scan with no word, so nothing is added for it.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  // Blank text still gives one line, so the result is never empty and words[0] below exists.
  if (words.empty()) return {""};
  std::vector<std::string> lines;
  std::string line;
  line.reserve(std::min(s.size(), static_cast<std::size_t>(width) * 4));
  line = words[0];
  Int lineLen = ansi::Utf8Length(line);
  for (std::size_t w = 1; w < words.size(); ++w) {
    const Int wordLen = ansi::Utf8Length(words[w]);
    // The 1 is the joining space: two words of 5 need 11 columns, so they share a line at width 11
    // but not at 10.
    if (lineLen + wordLen + 1 > width) {
      lines.push_back(std::move(line));
      line = words[w];
      lineLen = wordLen;
    } else {
      line.push_back(' ');
      line += words[w];
      lineLen += wordLen + 1;
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

std::string statusLine(const GameState& gs, bool color) {
  const Player& p = gs.Player;
  const std::string hunger = gs.HungerStatus();
  const std::string numbers = "  Lv: " + std::to_string(p.Level) + "  XP: " + std::to_string(p.Experience) +
                              "  AC: " + std::to_string(gs.EffectiveAC());
  const std::string hp = "HP: " + std::to_string(p.HitPoints) + "/" + std::to_string(p.MaxHitPoints);
  // The bar is left out here because hpBar puts in colour sequences unconditionally.
  if (!color) return hp + numbers + "  " + hunger + "\n";
  std::string out = hpBar(p.HitPoints, p.MaxHitPoints, 10);
  out.push_back(' ');
  out += hpColor(p.HitPoints, p.MaxHitPoints);
  out += hp;
  out += ansi::kReset;
  out += numbers;
  out += "  ";
  out += hungerColor(hunger);
  out += hunger;
  out += ansi::kReset;
  out.push_back('\n');
  return out;
}

std::string statusEquipLine(const GameState& gs, bool color) {
  std::string weapon = "-";
  std::string armor = "-";
  Int gold = 0;
  // A player may have no inventory; the dashes and 0 gold set above then stand.
  if (const auto& inv = gs.Player.Inventory) {
    gold = inv->Gold;
    if (inv->Weapon) weapon = shortName(inv->Weapon->DisplayName());
    if (inv->Armor) armor = shortName(inv->Armor->DisplayName());
  }
  // Added after shortName, so a long weapon name cannot push the acid count out.
  if (gs.Player.AcidHits > 0) weapon += " [acid " + std::to_string(gs.Player.AcidHits) + "]";
  std::string out;
  if (color) out += ansi::kGold;
  out += "Gold: " + std::to_string(gold);
  if (color) out += ansi::kReset;
  out += "  Wp: " + weapon + "  Ar: " + armor + "\n";
  return out;
}

std::string messagePane(const GameState& gs, bool color) {
  constexpr std::size_t kEntries = 5;
  constexpr std::size_t kPaneRows = 3;
  const Int width = gs.CurrentLevel.Height() > 0 ? gs.CurrentLevel.Width() : 40;

  struct Row {
    std::string text;
    LogKind kind;
  };
  std::vector<Row> rows;
  const auto& log = gs.messages;
  // The sizes are unsigned, so a log shorter than kEntries must be caught before subtracting. With
  // 12 entries, first is 7.
  const std::size_t first = log.size() > kEntries ? log.size() - kEntries : 0;
  // Newest first; stop once the pane is full, older entries could not be shown anyway.
  for (std::size_t i = log.size(); i > first && rows.size() < kPaneRows; --i) {
    const LogEntry& e = log[i - 1];
    // A wrapped entry keeps its lines in reading order and may take rows past kPaneRows; the
    // output loop drops those.
    for (auto& line : wrapText(e.Display(), width)) rows.push_back({std::move(line), e.Kind});
  }

  std::string out;
  // Always writes three line ends, even for an empty log, so the footer does not move as messages
  // come and go.
  for (std::size_t r = 0; r < kPaneRows; ++r) {
    if (r < rows.size()) {
      // Only the top row gets its entry's colour; the rest are dim, including the newest entry's
      // own wrapped lines.
      if (color) out += r == 0 ? logKindColor(rows[r].kind) : std::string(ansi::kDim);
      out += rows[r].text;
      if (color) out += ansi::kReset;
    }
    out.push_back('\n');
  }
  return out;
}

std::string renderWithOverlay(const GameState& gs, Position overlayPos, Glyph overlayGlyph) {
  // Read once, so every part of the frame agrees on colour.
  const bool color = colorEnabled();
  const Level& level = gs.CurrentLevel;
  std::string out;
  // An estimate to avoid regrowing the string, not a limit: 20 rows of 80 columns reserve 26708
  // bytes.
  out.reserve(static_cast<std::size_t>(level.Height() * (level.Width() * 16 + 1) + 64) + 1024);
  out += ansi::kClearHome;
  appendHeader(out, level, color);
  appendMap(out, gs, overlayPos, overlayGlyph, color);
  appendBorder(out, '-', color);
  out += statusLine(gs, color);
  out += statusEquipLine(gs, color);
  out += messagePane(gs, color);
  appendBorder(out, '=', color);
  return out;
}

// Glyph 0 is what switches the overlay off.
std::string Render(const GameState& gs) { return renderWithOverlay(gs, kNoPosition, 0); }

std::string RenderWithBanner(const GameState& gs, const std::string& banner) {
  std::string out = Render(gs);
  if (colorEnabled()) {
    out += ansi::kBanner;
    out += "  " + banner;
    out += ansi::kReset;
    out.push_back('\n');
  } else {
    out += "  " + banner + "\n";
  }
  return out;
}

}  // namespace tirn
