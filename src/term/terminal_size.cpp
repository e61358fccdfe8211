#include "term/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tirn {

WindowSize TerminalSize() {
  winsize ws{};
  if (!::isatty(STDOUT_FILENO) || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return {};
  if (ws.ws_col == 0 || ws.ws_row == 0) return {};
  return {ws.ws_col, ws.ws_row, true};
}

}  // namespace tirn
