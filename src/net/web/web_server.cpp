/*
 * Starts, runs and stops the web server around one State object, which the io threads and the
 * listener's callback reach by plain pointer. Start prepares the save directory, routes and host
 * policy before it launches the threads; Wait then sleeps until State::finish records why serving
 * ended. Stop joins what Start launched, and the destructor calls it. The free functions at the
 * end wrap this into one blocking call.
 */
#include "net/web/web_server.h"

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "net/live/client_address.h"
#include "net/live/demo_bot.h"
#include "net/live/sockets.h"
#include "net/web/http/listener.h"
#include "net/web/pages/site_routes.h"
#include "net/web/server_context.h"
#include "util/logger.h"
#include "util/thread_name.h"

namespace tirn {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Room for every connection the server may hold, as far as the hard limit allows.
void raiseDescriptorLimit(std::size_t wanted) {
  // Raises the soft limit only, never past the hard one, and never lowers it: wanting 4352 with a
  // soft limit of 1024 and a hard one of 4096 gives 4096. A failure is not reported, and the
  // server carries on with the limit it has.
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  rlim_t target = static_cast<rlim_t>(wanted);
  if (rl.rlim_max != RLIM_INFINITY && target > rl.rlim_max) target = rl.rlim_max;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < target) {
    rl.rlim_cur = target;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
}

}  // namespace

// ":2323", "localhost:2323" and "[::1]:2323" all give "2323". "localhost" has no port and comes
// back whole, as does "host:", whose port is empty.
std::string telnetPort(const std::string& addr) {
  if (addr.empty()) return {};
  // host:port, [v6]:port or :port; an address that does not split keeps itself.
  std::string port;
  bool split = false;
  if (addr.front() == '[') {
    std::size_t close = addr.find(']');
    if (close != std::string::npos && close + 1 < addr.size() && addr[close + 1] == ':') {
      // Skips the two characters "]:". Another colon in what remains means the text is not a plain
      // port, so the address counts as not split.
      port = addr.substr(close + 2);
      split = port.find(':') == std::string::npos;
    }
  } else {
    std::size_t colon = addr.find(':');
    // Exactly one colon separates host and port; a second one marks a bare IPv6 address such as
    // "fe80::1", which is kept whole.
    if (colon != std::string::npos && addr.find(':', colon + 1) == std::string::npos) {
      port = addr.substr(colon + 1);
      split = true;
    }
  }
  if (split && !port.empty()) return port;
  return addr.front() == ':' ? addr.substr(1) : addr;
}

struct WebServer::State {
  // Members are initialised in declaration order, so cfg is filled before the thread counts are
  // read from it. hardware_concurrency may return 0, hence the floor of 1; with 8 cores the
  // defaults are 8 io threads and 16 work threads.
  explicit State(WebServerConfig c)
      : cfg(std::move(c)),
        ioThreads(cfg.ioThreads ? cfg.ioThreads : std::max(1u, std::thread::hardware_concurrency())),
        ctx(std::make_shared<web::ServerContext>(
            cfg, cfg.workThreads ? cfg.workThreads : 2 * std::max(1u, std::thread::hardware_concurrency()))),
        ioc(static_cast<int>(ioThreads)) {}

  WebServerConfig cfg;
  unsigned ioThreads;
  std::shared_ptr<web::ServerContext> ctx;
  asio::io_context ioc;
  std::shared_ptr<web::Listener> listener;
  tcp::endpoint local;
  std::vector<std::thread> threads;

  std::jthread bot;  // the demonstration game, for the server's whole life

  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  std::string error;

  // Only the first call counts, so an accept error stays in place when Stop later calls this with
  // an empty text.
  void finish(std::string err) {
    std::lock_guard<std::mutex> lock(mu);
    if (stopped) return;
    stopped = true;
    error = std::move(err);
    cv.notify_all();
  }
};

WebServer::WebServer(WebServerConfig cfg) {
  // Has to happen before State is built, because the server context receives its own copy of the
  // configuration; this way both copies point to one registry.
  if (!cfg.registry) cfg.registry = NewRegistry();
  st_ = std::make_unique<State>(std::move(cfg));
}

WebServer::~WebServer() { Stop(); }

std::string WebServer::Start(tcp::acceptor& acceptor) {
  const WebServerConfig& cfg = st_->cfg;
  std::error_code ec;
  bool made = std::filesystem::create_directories(cfg.saveDir, ec);
  if (ec) return "mkdir " + cfg.saveDir + ": " + ec.message();
  // create_directories returns false for a directory that already exists, so the mode is set only
  // on a new one. An error from this call is ignored.
  if (made) std::filesystem::permissions(cfg.saveDir, std::filesystem::perms(0755), ec);

  if (cfg.demoBot) st_->bot = StartDemoBot(cfg.registry);
  web::AddSiteRoutes(*st_->ctx);

  boost::system::error_code bec;
  st_->local = acceptor.local_endpoint(bec);
  if (bec) return "listener: " + bec.message();
  // Written before any io thread runs, so no request can read the policy while it is being set.
  st_->ctx->hosts = web::MakeHostPolicy(cfg.hosts, st_->local.address().is_loopback());
  raiseDescriptorLimit(cfg.limits.maxConnections + 256);
  LogF("web server listening on %s (saves: %s; debug at /debug)", EndpointText(st_->local).c_str(),
       cfg.saveDir.c_str());

  tcp::endpoint::protocol_type protocol = st_->local.protocol();
  State* st = st_.get();
  st_->listener = std::make_shared<web::Listener>(st_->ioc, acceptor.release(), protocol, st_->ctx,
                                                  [st](std::string err) { st->finish(std::move(err)); });
  // run() returns as soon as the io_context has no work, so the listener starts before the threads
  // do.
  st_->listener->Start();
  for (unsigned i = 0; i < st_->ioThreads; ++i) {
    st_->threads.emplace_back([st] {
      NameThisThread("web-io");
      // An exception from a handler leaves run() but does not stop the io_context, so the thread
      // can call it again. A normal return ends the thread.
      for (;;) {
        try {
          st->ioc.run();
          return;
        } catch (const std::exception& e) {
          // A fault in one connection's handler ends only that connection.
          LogF("web connection panicked: %s", e.what());
        }
      }
    });
  }
  return {};
}

std::string WebServer::Wait() {
  std::unique_lock<std::mutex> lock(st_->mu);
  // The condition covers spurious wake-ups and also a server that stopped before Wait was called.
  st_->cv.wait(lock, [this] { return st_->stopped; });
  return st_->error;
}

// Must not run on an io thread, which would then join itself; the listener's callback therefore
// only calls finish. The io threads are joined before the work pool, so their handlers can no
// longer hand it new work while it drains.
void WebServer::Stop() {
  if (!st_) return;
  st_->finish({});
  if (st_->listener) st_->listener->Stop();
  st_->ioc.stop();
  for (std::thread& t : st_->threads) {
    if (t.joinable()) t.join();
  }
  st_->threads.clear();
  st_->ctx->work.join();
  // Without the demonstration game this thread was never started and is not joinable.
  if (st_->bot.joinable()) {
    st_->bot.request_stop();
    st_->bot.join();
  }
}

tcp::endpoint WebServer::LocalEndpoint() const { return st_->local; }

// The result is never empty: a stop without an error is reported as "web server stopped".
std::string ServeWebOnListener(tcp::acceptor& listener, WebServerConfig cfg) {
  WebServer server(std::move(cfg));
  std::string err = server.Start(listener);
  if (!err.empty()) return err;
  err = server.Wait();
  return err.empty() ? "web server stopped" : err;
}

// A listen error returns before a WebServer exists, so no save directory is created for an address
// that cannot be opened.
std::string ServeWebWithRegistry(const std::string& addr, WebServerConfig cfg) {
  tcp::acceptor acceptor(BlockingIO());
  std::string err = ListenTCP(addr, acceptor);
  if (!err.empty()) return err;
  return ServeWebOnListener(acceptor, std::move(cfg));
}

// Settings other than these two keep their defaults, so the demonstration game runs and downloads
// are off.
std::string ServeWebWithRegistry(const std::string& addr, const std::string& saveDir, std::shared_ptr<Registry> registry) {
  WebServerConfig cfg;
  cfg.saveDir = saveDir;
  cfg.registry = std::move(registry);
  return ServeWebWithRegistry(addr, std::move(cfg));
}

}  // namespace tirn
