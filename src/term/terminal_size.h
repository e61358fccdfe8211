#pragma once
// Window sizes: the local terminal's, or a telnet client's as it reported it.
#include <functional>

namespace tirn {

struct WindowSize {
  int cols = 0;
  int rows = 0;
  bool ok = false;
};

// Asked afresh whenever a size is needed, since windows get resized.
using WindowSizeSource = std::function<WindowSize()>;

// Every screen is drawn for this size; a smaller window is shown a notice instead.
inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 30;

// No real terminal is this large on either side; a larger report (a telnet client may
// claim 65535 x 65535) would pad every frame with megabytes of blanks, so it counts as
// unknown, as does a side of 0.
inline constexpr long long kMaxWindowSide = 1000;

// A reported size as the game uses it: ok only when both sides are 1..kMaxWindowSide.
WindowSize KnownWindowSize(long long cols, long long rows);

// The size of the terminal on standard output, through KnownWindowSize.
WindowSize TerminalSize();

}  // namespace tirn
