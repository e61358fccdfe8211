#pragma once
// The web server: the browser client's pages and files, the live-game socket for playing
// and watching, the Hall of Fame and the operator's downloads, over HTTP/1.1 with
// keep-alive. One io_context is run by a fixed pool of threads (one per core); every
// connection is asynchronous, and the blocking work of a game (its keys and saves) runs on
// a small pool of its own so that a slow disk never stalls other sockets.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "play/save_pacer.h"

#include "net/live/accounts.h"
#include "net/live/client_address.h"
#include "net/live/recording.h"
#include "net/live/registry.h"

namespace tirn {

// What a public server needs so that nobody can hold it open for free.
struct WebLimits {
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(30)};  // first byte to the end of a request
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};    // between keep-alive requests
  // An answer must move at least minSendBytesPerSecond on average over every sendWindow
  // (counted from its start), or its connection is closed: a reader taking a few bytes a
  // second would otherwise hold it for ever.
  std::chrono::milliseconds sendWindow{std::chrono::seconds(30)};
  std::size_t minSendBytesPerSecond = 1024;
  std::size_t headerBytes = 16 * 1024;
  std::size_t bodyBytes = 64 * 1024;
  std::chrono::milliseconds wsIdle{std::chrono::minutes(5)};  // silent and answering no ping
  std::chrono::milliseconds wsHandshake{std::chrono::seconds(30)};
  std::size_t wsMessageBytes = 64 * 1024;
  std::size_t wsQueuedMessages = 64;  // outgoing messages waiting on one socket
  std::size_t maxConnections = 4096;  // accepting pauses while this many are open
  // From one remote address; beyond it a connection is answered 503 and closed. Room for
  // a household or classroom behind one router, each browser holding several connections.
  std::size_t maxPerAddress = 128;
};

struct WebServerConfig {
  std::string saveDir = "tirn-saves";
  std::shared_ptr<Registry> registry;  // null: a registry of its own
  std::string telnetAddr;              // the telnet server beside this one, for "/telnet"
  std::string downloadsDir;            // -dist; empty: no downloads
  std::string contact;                 // -contact: the landing page's contact address; empty: none
  std::string origins;                 // -origins: extra page origins allowed on "/ws"
  std::string hosts;                   // -hosts: the host names answered (see HostPolicy)
  bool demoBot = true;                 // run the demonstration game "the-crypt"
  unsigned ioThreads = 0;              // 0: one per core
  unsigned workThreads = 0;            // blocking game work; 0: two per core
  WebLimits limits;
  SavePolicy saving;  // per-key saves of the players' games (default: after every key)
  // -accounts: a name is played only with its password; null: names are open to anyone.
  std::shared_ptr<AccountStore> accounts;
  // Records every player's frames (not the watchers'); null: no recordings.
  std::shared_ptr<Recorder> recorder;
  // The dungeon of every player's new game (not of a restart after the end); unset: random.
  std::optional<std::uint64_t> newGameSeed;
  // -trustproxy: peers whose X-Forwarded-For / Forwarded name the client; null: nobody's.
  std::shared_ptr<const TrustedProxies> trustedProxies;
  // -metrics: the networks "/metrics" answers (comma-separated CIDR); others get 403.
  std::string metricsFrom = "127.0.0.0/8,::1/128";
};

// The port text "/telnet" reports for a telnet address: "" for none, the port of a
// host:port address, else the address without one leading ":".
std::string telnetPort(const std::string& telnetAddr);

class WebServer {
 public:
  explicit WebServer(WebServerConfig cfg);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Creates the save directory, starts the demonstration game, logs the listening line and
  // serves on the open listener from the server's threads. Returns an error text, empty
  // when serving has started.
  std::string Start(boost::asio::ip::tcp::acceptor& listener);
  // Blocks until serving stops; returns the accept error that stopped it ("" after Stop).
  std::string Wait();
  // Stops accepting, ends every connection and joins the threads.
  void Stop();
  // The address being served (tests start on port 0).
  boost::asio::ip::tcp::endpoint LocalEndpoint() const;

  struct State;

 private:
  std::unique_ptr<State> st_;
};

// Listens on addr and serves until accepting fails for good; returns that error, or the
// save-directory or listen error.
std::string ServeWebWithRegistry(const std::string& addr, const std::string& saveDir,
                                 std::shared_ptr<Registry> registry);
std::string ServeWebWithRegistry(const std::string& addr, WebServerConfig cfg);

// Serves on a listener that is already open, until accepting fails for good.
std::string ServeWebOnListener(boost::asio::ip::tcp::acceptor& listener, WebServerConfig cfg);

}  // namespace tirn
