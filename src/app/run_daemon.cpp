#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/modes.h"
#include "app/options.h"
#include "net/daemon/daemon.h"
#include "util/logger.h"
#include "util/thread_name.h"

namespace tirn {

int RunDaemon(const Options& opts) {
  // Ctrl-C and SIGTERM stop the daemon cleanly (its socket file removed) instead of killing
  // it. They are blocked before any thread starts, so only the waiter below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::optional<std::uint64_t> seed;
  if (!opts.seed.empty()) seed = ParseSeed(opts.seed);  // checked when the options were read
  std::shared_ptr<Daemon> daemon = NewDaemon(opts.botsave, nullptr, seed);
  std::string err = daemon->Listen(opts.botserve);
  if (!err.empty()) RefuseToStart("daemon error: " + err);

  if (!opts.watch.empty()) {
    auto logFailure = [](const std::string& e) { LogLine("spectator listener error: " + e); };
    std::string watchErr = daemon->ServeSpectators(opts.watch, logFailure);
    if (!watchErr.empty()) {
      // Checked at start-up, yet taken since: a daemon without the spectators asked for is
      // not started. A stopped daemon's Serve only removes the socket file it made.
      daemon->Stop();
      daemon->Serve();
      RefuseToStart("spectator listener error: " + watchErr);
    }
    LogLine("spectators can watch at telnet " + opts.watch);
  }

  std::thread([daemon, stopSignals] {
    NameThisThread("signals");
    int sig = 0;
    if (sigwait(&stopSignals, &sig) != 0) return;
    LogLine(std::string("stopping on ") + (sig == SIGINT ? "interrupt" : "SIGTERM"));
    daemon->Stop();
  }).detach();

  LogLine("Tirn game daemon listening on " + opts.botserve + " (save: " + opts.botsave + ")");
  err = daemon->Serve();
  if (!err.empty()) Fatal("daemon error: " + err);
  LogLine("Tirn game daemon stopped");
  // Connection and spectator tasks may still be blocked on their sockets; the game itself
  // is idle (Stop waited for the request in hand, and the game was saved after it), so the
  // process ends here without tearing down what those tasks still hold.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace tirn
