#include "term/raw_mode.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace tirn {
namespace {

// The mode to go back to. Written once before `haveSaved` is set; read by the signal
// handler, so it is a plain global and the flag is lock-free.
termios savedMode;
std::atomic<bool> haveSaved{false};
bool hooksInstalled = false;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Async-signal-safe: tcsetattr is on the safe list.
void restoreSaved() {
  if (haveSaved.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
}

void onExit() { restoreSaved(); }

void onSignal(int sig) {
  restoreSaved();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void installHooks() {
  if (hooksInstalled) return;
  hooksInstalled = true;
  std::atexit(onExit);
  std::at_quick_exit(onExit);
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

std::pair<bool, std::function<void()>> MakeRawStdin() {
  auto nothing = [] {};
  if (!::isatty(STDIN_FILENO)) return {false, nothing};
  termios before{};
  if (::tcgetattr(STDIN_FILENO, &before) != 0) return {false, nothing};
  termios raw = before;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  savedMode = before;
  haveSaved = true;
  installHooks();
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
    haveSaved = false;
    return {false, nothing};
  }
  return {true, [] { restoreSaved(); }};
}

}  // namespace tirn
