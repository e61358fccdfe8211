#pragma once
// What every connection of one web server shares: its settings, routes and file cache,
// the pool for blocking game work, and the count of open connections.
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>

#include "net/live/connection_gate.h"
#include "net/web/files/static_files.h"
#include "net/web/http/origin_check.h"
#include "net/web/http/router.h"
#include "net/web/web_server.h"

namespace tirn::web {

class Listener;

// Held by an open connection for its whole life, whichever session owns it by then; gives
// the connection's place back to the listener when destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<Listener> l, std::unique_ptr<ConnectionGate::Pass> pass)
      : listener_(std::move(l)), pass_(std::move(pass)) {}
  ~ConnectionSlot();
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

  // Counts the connection among `address`'s (its client's, behind a trusted proxy); null
  // when done, else the refusal in words for the client.
  const char* Readdress(const std::string& address) { return pass_ ? pass_->Readdress(address) : nullptr; }

 private:
  std::shared_ptr<Listener> listener_;
  std::unique_ptr<ConnectionGate::Pass> pass_;  // the place held among its address's connections
};

struct ServerContext {
  ServerContext(WebServerConfig c, unsigned workThreads)
      : cfg(std::move(c)), origins(ParseOriginList(cfg.origins)), work(workThreads) {}

  WebServerConfig cfg;
  OriginPolicy origins;
  HostPolicy hosts;  // set once the listening address is known, before the first request
  Router router;
  BuiltinFiles files;
  boost::asio::thread_pool work;  // keys, saves and other blocking calls
};

}  // namespace tirn::web
