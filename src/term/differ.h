#pragma once
// Sends only what changed in a main frame since the last one, instead of repainting the
// whole screen after every key: of each changed line, the columns that differ, each run
// behind a cursor move (a line the differ cannot split into columns is redrawn whole).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirn {

// One screen column of a line: the index of its glyph byte and the colour attributes in
// force for it (every colour sequence since the last reset, in order).
struct DiffCell {
  std::size_t at = 0;
  std::string attrs;
};

class Differ {
 public:
  // What to send for the main frame `full` ("\n" line ends; the output uses "\r\n").
  std::string Frame(std::string_view full);
  // Forget the last frame: the next one is sent whole.
  void Reset() { last_.reset(); }
  // Shift every frame by these margins; a change of margins forgets the last frame.
  void SetMargins(int left, int top);

  int left() const { return left_; }
  int top() const { return top_; }
  bool haveMargin() const { return haveMargin_; }

 private:
  void appendLineChange(std::string& out, std::size_t j, const std::string& before, const std::string& after);
  void appendRun(std::string& out, int row, std::string_view line, const std::vector<DiffCell>& cells,
                 std::size_t from, std::size_t to);
  void setAttrs(std::string& out, const std::string& attrs);

  std::optional<std::vector<std::string>> last_;
  int left_ = 0;
  int top_ = 0;
  bool haveMargin_ = false;
  // The colour attributes the terminal has in force after what was sent, when known.
  std::string attrs_;
  bool attrsKnown_ = false;
  // Scratch space reused from frame to frame.
  std::vector<std::vector<DiffCell>> oldCells_, newCells_;
  std::vector<bool> oldOk_, newOk_;
};

// "\x1b[<row>;<col>H", rows and columns counted from 1.
std::string cursorAt(int row, int col);

}  // namespace tirn
