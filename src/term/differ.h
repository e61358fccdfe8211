#pragma once
// Sends only what changed in a main frame since the last one, instead of repainting the
// whole screen after every key: of each changed line, the columns that differ, each run
// behind a cursor move (a line the differ cannot split into columns is redrawn whole).
//
// Each frame is read once into a grid of cells (a glyph byte and a colour id); the grid of
// the last frame is kept, so a frame costs one pass over its own bytes and a comparison of
// two grids, with no text per cell.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tirn {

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

  // One screen column of a line: where its glyph byte is in the line and the colour
  // attributes in force for it, as an id of the differ's colour table (0: none).
  struct Cell {
    std::uint32_t at = 0;
    std::uint32_t attrs = 0;
  };

  // A frame read into lines and cells.
  struct Grid {
    std::string text;  // the frame's bytes, without a leading clear-and-home
    struct Line {
      std::size_t begin = 0, size = 0;  // within text
      bool ok = false;                  // split into cells (else redrawn whole when changed)
      std::uint32_t startAttrs = 0;     // colours carried in from the line above
      std::vector<Cell> cells;
    };
    std::vector<Line> lines;
    std::string_view line(std::size_t j) const { return std::string_view(text).substr(lines[j].begin, lines[j].size); }
  };

 private:
  void read(std::string_view full, Grid& g);
  bool readCells(std::string_view line, std::string& attrs, std::uint32_t& attrID, std::vector<Cell>& cells);
  std::uint32_t attrID(const std::string& attrs);
  void appendLineChange(std::string& out, std::size_t j);
  void appendRun(std::string& out, int row, std::string_view line, const std::vector<Cell>& cells, std::size_t from,
                 std::size_t to);
  void setAttrs(std::string& out, std::uint32_t attrs);

  Grid last_, next_;
  bool haveLast_ = false;
  int left_ = 0;
  int top_ = 0;
  bool haveMargin_ = false;
  // The colour attributes the terminal has in force after what was sent, when known.
  std::uint32_t attrs_ = 0;
  bool attrsKnown_ = false;
  // Every distinct run of colour sequences seen, by id; id 0 is none.
  std::vector<std::string> attrTable_{std::string()};
  std::unordered_map<std::string, std::uint32_t> attrIDs_{{std::string(), 0}};
};

// "\x1b[<row>;<col>H", rows and columns counted from 1.
std::string cursorAt(int row, int col);

}  // namespace tirn
