#include "app/modes.h"
#include "net/live/registry.h"
#include "net/telnet/telnet_server.h"
#include "util/logger.h"

namespace tirn {

int RunServers(const Options& opts) {
  // The web server is not part of this build yet: refuse plainly rather than run only half
  // of what was asked for.
  if (!opts.webserve.empty()) Fatal("web server error: the web server is not available yet in this build");

  std::shared_ptr<Registry> registry = NewRegistry();
  std::string err = ServeWithRegistry(opts.serve, opts.savedir, registry);
  if (!err.empty()) Fatal("telnet server error: " + err);
  return 0;
}

}  // namespace tirn
