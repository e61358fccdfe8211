/*
 * Serves telnet spectators of a hub. ServeWatchers opens the listener and leaves accepting to a
 * detached thread; an accepted socket goes to WatchConnection, which wraps it in a link and starts
 * the watch coroutine on the link's executor. The coroutine greets, then follows the hub until the
 * watcher quits, and its completion handler shuts the link down. The telnet filter at the end
 * stands apart and works on bytes alone.
 */
#include "net/daemon/watch.h"

#include <boost/asio/co_spawn.hpp>
#include <thread>

#include "net/live/connection_gate.h"
#include "net/live/sockets.h"
#include "net/telnet/telnet.h"
#include "net/telnet/telnet_link.h"
#include "util/thread_name.h"

namespace tirn {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

asio::awaitable<void> watch(std::shared_ptr<TelnetLink> link, std::shared_ptr<Hub> hub, std::string name) {
  bool ok = co_await link->WriteRaw(telnet::NegotiationBytes());
  if (ok) ok = co_await link->Write("\x1b[2J\x1b[HWatching " + name + " play Tirn. (press q to stop)\r\n");
  if (!ok) co_return;

  co_await WatchUntilQuit(link, *hub);
}

}  // namespace

void WatchConnection(tcp::socket socket, std::shared_ptr<Hub> hub, const std::string& name,
                     std::function<void()> finished) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  std::string remote = PeerText(socket);
  auto link = std::make_shared<TelnetLink>(std::move(socket), std::move(remote));
  // The handler runs after a normal end and after an exception alike, so the link is shut down
  // before `finished` is called either way.
  asio::co_spawn(link->executor(), watch(link, std::move(hub), name),
                 [link, finished = std::move(finished)](std::exception_ptr e) {
                   LogTaskFailure("spectator " + link->remote(), e);
                   link->Shutdown();
                   if (finished) finished();
                 });
}

std::string ServeWatchers(const std::string& addr, std::shared_ptr<Hub> hub, const std::string& name,
                          std::function<void(const std::string&)> onError) {
  auto acceptor = std::make_shared<tcp::acceptor>(BlockingIO());
  std::string err = ListenTCP(addr, *acceptor);
  if (!err.empty()) return err;
  std::thread([acceptor, hub, name, onError = std::move(onError)] {
    NameThisThread("watch-accept");
    std::string failure = AcceptIntoPool(
        *acceptor,
        [hub, name](tcp::socket s, std::shared_ptr<ConnectionGate::Pass> pass) {
          // The empty callback is there to own the pass, which so lives as long as the
          // connection's handler.
          WatchConnection(std::move(s), hub, name, [pass] {});
        },
        std::make_shared<ConnectionGate>(ConnectionLimits{}, metrics::FrontEnd::Watch));
    if (onError) onError(failure);
  }).detach();
  return {};
}

std::string StripTelnetCommands(std::string_view chunk) {
  std::string out;
  out.reserve(chunk.size());
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    // The bytes 255, 251, 1, 65 give just 65: the skip of two and the loop's own step pass over
    // three.
    if (static_cast<unsigned char>(chunk[i]) == 255 && i + 2 < chunk.size()) {
      i += 2;
      continue;
    }
    out.push_back(chunk[i]);
  }
  return out;
}

}  // namespace tirn
