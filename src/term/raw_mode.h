#pragma once
// Raw single-key input on the local terminal, restored on every way out of the process.
#include <functional>
#include <utility>

namespace tirn {

// Puts standard input into raw mode when it is a terminal. Returns whether it is now raw
// and an action that restores the previous mode (a no-op when nothing was changed).
//
// While raw, the previous mode is also restored at normal exit (atexit), at quick_exit
// (which covers Fatal) and on SIGTERM, SIGHUP, SIGINT and SIGQUIT, after which the signal
// is re-raised with its default action, so a player's terminal is never left raw.
std::pair<bool, std::function<void()>> MakeRawStdin();

}  // namespace tirn
