/*
 * Checks the terminal's size, or one reported from elsewhere, against the same limits, and returns
 * a default WindowSize with ok false when it is unusable or cannot be read.
 */
#include "term/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tirn {

WindowSize KnownWindowSize(long long cols, long long rows) {
  auto fits = [](long long side) { return side >= 1 && side <= kMaxWindowSide; };
  if (!fits(cols) || !fits(rows)) return {};
  return {static_cast<int>(cols), static_cast<int>(rows), true};
}

WindowSize TerminalSize() {
  winsize ws{};
  if (!::isatty(STDOUT_FILENO) || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return {};
  return KnownWindowSize(ws.ws_col, ws.ws_row);
}

}  // namespace tirn
