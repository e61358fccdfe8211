#include <thread>

#include "app/modes.h"
#include "net/daemon/daemon.h"
#include "util/logger.h"

namespace tirn {

int RunDaemon(const Options& opts) {
  std::shared_ptr<Daemon> daemon = NewDaemon(opts.botsave, nullptr);
  if (!opts.watch.empty()) {
    std::thread([daemon, addr = opts.watch] {
      std::string err = daemon->ServeSpectators(addr);
      if (!err.empty()) LogLine("spectator listener error: " + err);
    }).detach();
    LogLine("spectators can watch at telnet " + opts.watch);
  }
  LogLine("Tirn game daemon listening on " + opts.botserve + " (save: " + opts.botsave + ")");
  std::string err = daemon->Serve(opts.botserve);
  if (!err.empty()) Fatal("daemon error: " + err);
  return 0;
}

}  // namespace tirn
