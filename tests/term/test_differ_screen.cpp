// The differ's output, played on a model terminal, must leave exactly the screen that
// repainting every frame whole would leave: same glyph and same colour in every cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "play/session.h"
#include "term/crlf_writer.h"
#include "term/differ.h"
#include "term/screens.h"

namespace tirn {
namespace {

// Just enough of a terminal for the differ's output: clear, cursor moves, erase to the end
// of the line, colour sequences, CR, LF and printable bytes. Colour sequences accumulate
// until a reset, so a cell's attributes are the sequences in force when it was written.
class ModelTerminal {
 public:
  ModelTerminal(int cols, int rows) : cols_(cols), rows_(rows) { clear(); }

  void Feed(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      char c = s[i];
      if (c == '\x1b') {
        std::size_t j = i + 2;
        while (j < s.size() && !(s[j] >= '@' && s[j] <= '~')) ++j;
        ASSERT_LT(j, s.size()) << "unterminated sequence";
        control(s.substr(i + 2, j - i - 2), s[j], s.substr(i, j - i + 1));
        i = j + 1;
      } else if (c == '\r') {
        col_ = 0;
        ++i;
      } else if (c == '\n') {
        row_ = std::min(row_ + 1, rows_ - 1);
        ++i;
      } else {
        ASSERT_GE(static_cast<unsigned char>(c), 0x20u);
        if (row_ < rows_ && col_ < cols_) cells_[static_cast<std::size_t>(row_ * cols_ + col_)] = {c, attrs_};
        ++col_;
        ++i;
      }
    }
  }

  struct Cell {
    char glyph = ' ';
    std::string attrs;
    bool operator==(const Cell&) const = default;
  };
  // The screen as text, one row a line, each cell as its glyph followed by its colour
  // sequences when it has any. The screens use foreground colours only, so a blank looks
  // the same in every colour and is shown without one.
  std::string Dump() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        const Cell& cell = cells_[static_cast<std::size_t>(r * cols_ + c)];
        out += cell.glyph;
        if (!cell.attrs.empty() && cell.glyph != ' ') out += "{" + cell.attrs.substr(1) + "}";
      }
      out += "\n";
    }
    return out;
  }

 private:
  void clear() { cells_.assign(static_cast<std::size_t>(cols_ * rows_), Cell{}); }

  void control(std::string_view params, char final, std::string_view whole) {
    switch (final) {
      case 'J': clear(); break;
      case 'H': {
        row_ = col_ = 0;
        if (auto semi = params.find(';'); semi != std::string_view::npos) {
          row_ = std::stoi(std::string(params.substr(0, semi))) - 1;
          col_ = std::stoi(std::string(params.substr(semi + 1))) - 1;
        }
        break;
      }
      case 'C': col_ += params.empty() ? 1 : std::stoi(std::string(params)); break;
      case 'K':
        for (int c = col_; c < cols_ && row_ < rows_; ++c) cells_[static_cast<std::size_t>(row_ * cols_ + c)] = {' ', attrs_};
        break;
      case 'm':
        if (params.empty() || params == "0") attrs_.clear();
        else attrs_ += whole;
        break;
      default: FAIL() << "unexpected control " << final;
    }
  }

  int cols_, rows_;
  int row_ = 0, col_ = 0;
  std::string attrs_;
  std::vector<Cell> cells_;
};

// Plays one frame both ways and compares the screens.
void expectSameScreen(const std::vector<std::string>& frames, int left, int top) {
  Differ d;
  if (left || top) d.SetMargins(left, top);
  ModelTerminal diffed(140, 45), whole(140, 45);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    StringWriter diffOut, wholeOut;
    CRLFWriter(diffOut).Write(d.Frame(frames[i]));
    Differ fresh;
    if (left || top) fresh.SetMargins(left, top);
    CRLFWriter(wholeOut).Write(fresh.Frame(frames[i]));
    diffed.Feed(diffOut.data);
    whole.Feed(wholeOut.data);
    ASSERT_EQ(diffed.Dump(), whole.Dump()) << "frame " << i;
  }
}

TEST(DifferScreen, AutopilotGameLooksTheSameAsWholeFrames) {
  GameState gs = NewGameStateWithSeed(99);
  std::vector<std::string> frames{Render(gs)};
  // Each key goes through the real key table; nothing is saved and menus read no more keys.
  KeyReader noKeys(std::make_unique<StringSource>(""));
  DiscardWriter sink;
  Session session(noKeys, sink);
  for (int step = 0; step < 150 && !gs.IsGameOver(); ++step) {
    session.handleKey(gs, gs.DemoMove(), "");
    frames.push_back(Render(gs));
  }
  expectSameScreen(frames, 0, 0);
  expectSameScreen(frames, 20, 5);
}

TEST(DifferScreen, HandMadeLinesOfChangingWidthAndColour) {
  const std::string red = "\x1b[38;5;203m", grey = "\x1b[38;5;240m", bold = "\x1b[1m", reset = "\x1b[0m";
  const std::vector<std::string> frames = {
      "plain line\n" + red + "red" + reset + " then plain\nshort\n",
      "plain lime\n" + red + "rEd" + reset + " then plain\nshort but longer now\n",
      "plain\n" + grey + "red" + reset + " then plain\n" + bold + red + "short" + reset + "\n",
      "plain\n" + grey + "red then plain, all grey" + reset + "\n" + bold + grey + "short" + reset + "\n",
      // A colour left open at a line's end carries into the next line.
      "\x1b[2J\x1b[Hplain\n" + grey + "red then plain, all grey" + "\n" + red + "x" + reset + "\n",
      "plain\n" + grey + "red then plain, all grey" + reset + "\n" + red + "x" + reset + "\n",
      "plain\nagain\n" + red + "y" + reset + "\n",
      "pl\x1b[5Cain\nagain\n\n",  // a cursor move inside a line: redrawn whole
      "plain\nagain\n\n",
  };
  expectSameScreen(frames, 0, 0);
  expectSameScreen(frames, 3, 2);
}

}  // namespace
}  // namespace tirn
