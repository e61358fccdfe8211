#include "net/daemon/daemon.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>

#include "net/daemon/watch.h"
#include "play/controller.h"

namespace tirn {

namespace asio = boost::asio;
using asio::local::stream_protocol;

std::string DaemonReply(DaemonGame& game, std::string_view line) {
  std::string reply;
  if (line == "FRAME" || line == "KEY") {
    reply = game.Frame();
  } else if (line.starts_with("KEY ")) {
    std::string_view keys = line.substr(4);
    if (keys.size() > kMaxKeysPerRequest) {
      LogF("daemon: a request of %zu keys; the %zu after the first %zu dropped", keys.size(),
           keys.size() - kMaxKeysPerRequest, kMaxKeysPerRequest);
      keys = keys.substr(0, kMaxKeysPerRequest);
    }
    reply = game.Apply(std::string(keys));
  } else {
    reply = "ERROR: unknown request ";
    reply.append(line);
  }
  reply.append(kEndMarker);
  return reply;
}

Daemon::Daemon(std::unique_ptr<DaemonGame> game, std::shared_ptr<Hub> hub)
    : ctl_(std::move(game)), hub_(std::move(hub)) {}

namespace {

// The endpoint of a socket path; a path too long for a socket address is an error, not an
// exception.
bool socketEndpoint(const std::string& path, stream_protocol::endpoint& ep, boost::system::error_code& ec) {
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    ec = asio::error::name_too_long;
    return false;
  }
  ep = stream_protocol::endpoint(path);
  return true;
}

std::string_view trimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

}  // namespace

void Daemon::Handle(stream_protocol::socket conn) {
  boost::system::error_code ec;
  std::string pending;
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
  char buf[65536];
  auto answer = [&](std::string_view line) {
    std::string reply = DaemonReply(*ctl_, trimLineEnd(line));
    asio::write(conn, asio::buffer(reply), ec);
    return !ec;
  };
  for (;;) {
    std::size_t nl;
    while ((nl = pending.find('\n', scanned)) != std::string::npos) {
      if (nl > kMaxRequestLine) return;
      if (!answer(std::string_view(pending).substr(0, nl))) return;
      pending.erase(0, nl + 1);
      scanned = 0;
    }
    scanned = pending.size();
    if (pending.size() > kMaxRequestLine) return;
    std::size_t n = conn.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::interrupted) continue;  // a signal, not the client
    if (ec) {
      // A last line without its line feed still counts as a request.
      if (ec == asio::error::eof && !pending.empty()) answer(pending);
      return;
    }
    pending.append(buf, n);
  }
}

std::string Daemon::Serve(const std::string& sockPath) {
  stream_protocol::acceptor acceptor(BlockingIO());
  boost::system::error_code ec;
  stream_protocol::endpoint ep;
  if (socketEndpoint(sockPath, ep, ec)) acceptor.open(stream_protocol(), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (ec == asio::error::address_in_use) {
    return "listen " + sockPath + ": " + ec.message() + ": the socket path " + sockPath +
           " is in use (another daemon is serving it, or its socket file was left by an earlier run: remove "
           "the file if no daemon is running)";
  }
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "listen " + sockPath + ": " + ec.message();

  listenFd_ = acceptor.native_handle();
  if (stopping_) return {};
  auto self = shared_from_this();
  // Every client is local: only the total is capped.
  auto gate = std::make_shared<ConnectionGate>(ConnectionLimits{kMaxDaemonConnections, kMaxDaemonConnections});
  std::string err =
      AcceptLoop(acceptor, [self](stream_protocol::socket s) { self->Handle(std::move(s)); }, gate, kEndMarker);
  listenFd_ = -1;
  if (stopping_) return {};
  return err;
}

void Daemon::Stop() {
  stopping_ = true;
  int fd = listenFd_;
  // Shutting a listening socket down wakes a blocked accept with an error.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

namespace {

class ControllerGame final : public DaemonGame {
 public:
  explicit ControllerGame(std::unique_ptr<Controller> ctl) : ctl_(std::move(ctl)) {}
  std::string Frame() override { return ctl_->Frame(); }
  std::string Apply(const std::string& keys) override { return ctl_->Apply(keys); }

 private:
  std::unique_ptr<Controller> ctl_;
};

}  // namespace

std::shared_ptr<Daemon> NewDaemon(const std::string& savePath, std::shared_ptr<Writer> extra) {
  auto hub = std::make_shared<Hub>();
  FrameMirror mirror = [hub, extra](const std::string& frame) {
    hub->Write(frame);
    if (extra) extra->Write(frame);
  };
  auto game = std::make_unique<ControllerGame>(NewController(savePath, std::move(mirror)));
  // Render once so that a spectator who comes before the first request sees the game.
  game->Frame();
  return std::make_shared<Daemon>(std::move(game), std::move(hub));
}

std::string Daemon::ServeSpectators(const std::string& addr) { return ServeWatchers(addr, hub_, name_); }

}  // namespace tirn
