#pragma once
// Sends only what changed in a main frame since the last one, instead of repainting the
// whole screen after every key: of each changed line, the columns that differ, each run
// behind a cursor move (a line the differ cannot split into columns is redrawn whole).
//
// The differ keeps the last frame as a grid of cells, each a glyph byte and a colour state
// held as a small number, so a new frame is read once into cells and compared cell by cell
// with the grid kept from the frame before.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tirn {

// The colour states met in frames, each the SGR sequences in force since the last reset,
// numbered in the order they were first seen; 0 is the plain state (nothing in force).
class ColourStates {
 public:
  ColourStates() { clear(); }
  std::uint16_t idOf(std::string_view sequences);
  const std::string& text(std::uint16_t id) const { return texts_[id]; }
  std::size_t size() const { return texts_.size(); }
  void clear();

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A frame draws a handful of colours over and over: the numbers of the states looked up
  // last sit in a small table by a cheap hash of their text, checked against the text, in
  // front of the map.
  static constexpr std::size_t kRecent = 16;
  static std::size_t recentSlot(std::string_view s);

  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint16_t, Hash, std::equal_to<>> ids_;
  std::uint16_t recent_[kRecent] = {};
};

// One screen column: the glyph and the colour state it is drawn in.
struct ScreenCell {
  std::uint16_t colour = 0;
  char glyph = ' ';
  bool looksLike(const ScreenCell& o) const { return glyph == o.glyph && colour == o.colour; }
};

// A main frame as its text and as a grid of cells, line by line. A line made of anything
// but printable ASCII and colour sequences has no cells (`split` is false), and neither has
// any line below it, since the colours it leaves in force are unknown.
struct ScreenGrid {
  struct Line {
    std::uint32_t start = 0, size = 0;       // bytes of the line in `text`
    std::uint32_t firstCell = 0, cells = 0;  // its cells in `cells`
    bool split = false;
  };
  std::string text;
  std::vector<Line> lines;
  std::vector<ScreenCell> cells;
  std::vector<std::uint32_t> at;  // where each cell's glyph byte sits in `text`

  // Reads a frame ("\n" line ends; a final line end is optional), reusing the storage.
  void Read(std::string_view frame, ColourStates& colours);
  // Drops what only sending this frame needed, keeping what comparing the next one with it
  // needs: the cells, and the text only when a line has no cells (so a kept grid has its
  // text exactly when its text is not empty).
  void Keep();
  std::string_view lineText(std::size_t j) const { return std::string_view(text).substr(lines[j].start, lines[j].size); }
  const ScreenCell* lineCells(std::size_t j) const { return cells.data() + lines[j].firstCell; }
  // The offset in `text` of the glyph in column `col` of line j (before Keep only).
  std::uint32_t glyphAt(std::size_t j, std::size_t col) const { return at[lines[j].firstCell + col]; }
};

class Differ {
 public:
  // What to send for the main frame `full` ("\n" line ends; the output uses "\r\n").
  std::string Frame(std::string_view full);
  // Forget the last frame: the next one is sent whole.
  void Reset() { haveLast_ = false; }
  // Shift every frame by these margins; a change of margins forgets the last frame.
  void SetMargins(int left, int top);

  int left() const { return left_; }
  int top() const { return top_; }
  bool haveMargin() const { return haveMargin_; }

 private:
  void appendLineChange(std::string& out, std::size_t j);
  void appendCursor(std::string& out, int row, int col) const;
  void appendRun(std::string& out, int row, std::size_t j, std::size_t from, std::size_t to);
  void setColour(std::string& out, std::uint16_t colour);
  std::string wholeFrame();

  ColourStates colours_;
  ScreenGrid last_, next_;
  bool haveLast_ = false;
  int left_ = 0;
  int top_ = 0;
  bool haveMargin_ = false;
  // The colour state the terminal has in force after what was sent, when known.
  std::uint16_t colour_ = 0;
  bool colourKnown_ = false;
};

// "\x1b[<row>;<col>H", rows and columns counted from 1.
std::string cursorAt(int row, int col);

}  // namespace tirn
