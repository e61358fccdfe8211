#include <thread>

#include "app/modes.h"
#include "net/live/registry.h"
#include "net/telnet/telnet_server.h"
#include "net/web/web_server.h"
#include "util/logger.h"

namespace tirn {

int RunServers(const Options& opts) {
  std::shared_ptr<Registry> registry = NewRegistry();
  if (opts.webserve.empty()) {
    std::string err = ServeWithRegistry(opts.serve, opts.savedir, registry);
    if (!err.empty()) Fatal("telnet server error: " + err);
    return 0;
  }

  WebServerConfig web;
  web.saveDir = opts.savedir;
  web.registry = registry;
  web.downloadsDir = opts.dist;
  web.origins = opts.origins;
  if (!opts.serve.empty()) {
    // Both servers in one process over one registry: telnet in the background.
    web.telnetAddr = opts.serve;
    std::thread([addr = opts.serve, saveDir = opts.savedir, registry] {
      std::string err = ServeWithRegistry(addr, saveDir, registry);
      Fatal("telnet server error: " + (err.empty() ? std::string("stopped") : err));
    }).detach();
  }
  std::string err = ServeWebWithRegistry(opts.webserve, std::move(web));
  Fatal("web server error: " + err);
}

}  // namespace tirn
