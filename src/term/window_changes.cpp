/*
 * Turns SIGWINCH into bytes on a pipe, which the handler writes and a key reader can wait on.
 */
#include "term/window_changes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace tirn {
namespace {

int pipeFds[2] = {-1, -1};

// Async-signal-safe: one write to a non-blocking pipe; a full pipe already says "changed".
void onWindowChange(int) {
  // The write may change errno, which the interrupted code may be about to read.
  int saved = errno;
  char b = 1;
  ssize_t ignored = ::write(pipeFds[1], &b, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

int WatchWindowChanges() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    // The handler writes to pipeFds[1], so both ends are stored before sigaction installs it.
    pipeFds[0] = fds[0];
    pipeFds[1] = fds[1];
    struct sigaction sa {};
    sa.sa_handler = onWindowChange;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGWINCH, &sa, nullptr) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      pipeFds[0] = pipeFds[1] = -1;
    }
  });
  return pipeFds[0];
}

}  // namespace tirn
