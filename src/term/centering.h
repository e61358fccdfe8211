#pragma once
// Screens are drawn for 80 columns; on a larger window they are shifted right and down so
// they sit in the middle.
#include <string>
#include <string_view>
#include <utility>

#include "term/terminal_size.h"
#include "util/writer.h"

namespace tirn {

struct Margins {
  int left = 0;
  int top = 0;
  bool operator==(const Margins&) const = default;
};

// The leading cursor-placement and erase sequences (ESC [ ... H, J or f) and the rest.
std::pair<std::string_view, std::string_view> splitLeadingControl(std::string_view text);

// Columns a line takes on screen: escape sequences count nothing, every other byte one.
int visibleWidth(std::string_view line);

// The margins CenterFrame would use for this frame in a cols x rows window.
Margins CenterMargins(std::string_view frame, int cols, int rows);

// The frame moved to the middle of a cols x rows window (unchanged when it already fits
// exactly or the window is smaller or unknown).
std::string CenterFrame(std::string_view frame, int cols, int rows);

// What a window smaller than kScreenCols x kScreenRows shows instead of any screen: one line
// naming the size needed and the size found, in the middle of that window.
std::string SizeNoticeScreen(int cols, int rows);

// Centers every write, which must hold exactly one whole screen, in the window as measured
// at that moment. Windows of at most 80 columns and fewer than 31 rows are passed through
// untouched.
class CenteringWriter final : public Writer {
 public:
  CenteringWriter(Writer& w, WindowSizeSource size) : w_(w), size_(std::move(size)) {}
  WriteResult Write(std::string_view bytes) override;

 private:
  Writer& w_;
  WindowSizeSource size_;
};

}  // namespace tirn
