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

// The size of the terminal on standard output; ok only when both numbers are above 0.
WindowSize TerminalSize();

}  // namespace tirn
