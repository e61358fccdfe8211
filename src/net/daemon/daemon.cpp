#include "net/daemon/daemon.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "net/daemon/watch.h"
#include "net/live/sockets.h"
#include "play/controller.h"
#include "util/metrics.h"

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
      reply = "ERROR: too many keys in one request (" + std::to_string(keys.size()) + "; at most " +
              std::to_string(kMaxKeysPerRequest) + ")";
    } else {
      const auto started = metrics::Clock::now();
      reply = game.Apply(std::string(keys));
      metrics::CountKey(metrics::FrontEnd::Daemon, metrics::Clock::now() - started);
    }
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

namespace {

// A control connection's input, cut into request lines.
class RequestLines {
 public:
  void Add(const char* data, std::size_t n) { pending_.append(data, n); }

  // The next whole line (its "\n" removed) into `line`: true when there was one. `tooLong`
  // is set once a line, finished or not, passes kMaxRequestLine.
  bool Next(std::string& line, bool& tooLong) {
    std::size_t nl = pending_.find('\n', scanned_);
    if (nl == std::string::npos) {
      scanned_ = pending_.size();
      tooLong = pending_.size() > kMaxRequestLine;
      return false;
    }
    if (nl > kMaxRequestLine) {
      tooLong = true;
      return false;
    }
    line.assign(pending_, 0, nl);
    pending_.erase(0, nl + 1);
    scanned_ = 0;
    return true;
  }

  // What is left once the input has ended: a last line without its line feed.
  const std::string& Rest() const { return pending_; }

 private:
  std::string pending_;
  std::size_t scanned_ = 0;  // bytes of `pending_` known to hold no line feed
};

}  // namespace

std::optional<std::string> Daemon::answer(std::string_view line) {
  std::lock_guard lock(requestMu_);
  if (closed_) return std::nullopt;
  return DaemonReply(*ctl_, trimLineEnd(line));
}

asio::awaitable<void> Daemon::handle(stream_protocol::socket conn) {
  auto self = shared_from_this();
  RequestLines lines;
  std::string line;
  std::vector<char> buf(65536);
  auto reply = [&](std::string_view request) -> asio::awaitable<bool> {
    std::optional<std::string> r = answer(request);
    if (!r) co_return false;
    auto [ec, n] = co_await asio::async_write(conn, asio::buffer(*r), asio::as_tuple(asio::use_awaitable));
    metrics::CountBytesSent(metrics::FrontEnd::Daemon, n);
    co_return !ec;
  };
  for (;;) {
    bool tooLong = false;
    while (lines.Next(line, tooLong)) {
      if (!co_await reply(line)) co_return;
    }
    if (tooLong) co_return;
    auto [ec, n] = co_await conn.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::eof && !lines.Rest().empty()) co_await reply(lines.Rest());
      co_return;
    }
    lines.Add(buf.data(), n);
  }
}

void Daemon::ServeConnection(stream_protocol::socket conn, std::function<void()> finished) {
  auto ex = conn.get_executor();
  asio::co_spawn(ex, handle(std::move(conn)), [self = shared_from_this(), finished = std::move(finished)](std::exception_ptr e) {
    LogTaskFailure("daemon connection", e);
    if (finished) finished();
  });
}

namespace {

// Why a socket path that could not be bound is in use, for an operator to act on.
std::string whyInUse(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "the socket path " + path + " is in use";
  if (!S_ISSOCK(st.st_mode)) return path + " exists and is not a socket; choose another path";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "the socket path " + path + " is in use";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int err = errno;
  ::close(fd);
  if (rc == 0) return "the socket path " + path + " is in use: another daemon is answering on it";
  if (err == ECONNREFUSED) {
    return "the socket path " + path + " is in use: it is a socket file nobody answers on, left by a daemon that " +
           "did not stop cleanly; remove it and start again";
  }
  return "the socket path " + path + " is in use";
}

}  // namespace

namespace {

// True when something accepts connections on the Unix socket at path.
bool answersOn(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path - 1));
  bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answers;
}

}  // namespace

std::string Daemon::Listen(const std::string& sockPath) {
  stream_protocol::endpoint ep;
  boost::system::error_code ec;
  if (!socketEndpoint(sockPath, ep, ec)) return "listen " + sockPath + ": " + ec.message();

  // The lock says whether a daemon lives on the path: the kernel lets it go when its holder
  // ends, however it ends, which a socket file never does by itself.
  std::string lockPath = sockPath + ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return "listen " + sockPath + ": lock " + lockPath + ": " + std::strerror(errno);
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lockFd);
    if (err == EWOULDBLOCK) {
      return "listen " + sockPath + ": the socket path " + sockPath + " is in use: another daemon is answering on it "
             "(it holds " + lockPath + ")";
    }
    return "listen " + sockPath + ": lock " + lockPath + ": " + std::strerror(err);
  }
  struct stat old {};
  // Nobody holds the lock; a socket there that nobody answers on either is a dead daemon's.
  // (One that answers is left alone: a program that does not take the lock.)
  if (::lstat(sockPath.c_str(), &old) == 0 && S_ISSOCK(old.st_mode) && !answersOn(sockPath) &&
      ::unlink(sockPath.c_str()) == 0) {
    LogF("took over the socket path %s, left by a daemon that did not stop cleanly", sockPath.c_str());
  }

  auto acceptor = std::make_unique<stream_protocol::acceptor>(BlockingIO());
  acceptor->open(stream_protocol(), ec);
  if (!ec) acceptor->bind(ep, ec);
  if (ec) ::close(lockFd);
  if (ec == asio::error::address_in_use) return "listen " + sockPath + ": " + ec.message() + ": " + whyInUse(sockPath);
  if (ec) return "listen " + sockPath + ": " + ec.message();
  lockFd_ = lockFd;
  sockPath_ = sockPath;
  struct stat st {};
  if (::stat(sockPath.c_str(), &st) == 0) {
    sockDev_ = st.st_dev;
    sockIno_ = st.st_ino;
  }
  acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    removeSocketFile();
    return "listen " + sockPath + ": " + ec.message();
  }
  listenFd_ = acceptor->native_handle();
  acceptor_ = std::move(acceptor);
  return {};
}

void Daemon::removeSocketFile() {
  if (sockPath_.empty()) return;
  struct stat st {};
  // Someone may have removed ours and started another daemon on the path since.
  if (::lstat(sockPath_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == sockDev_ && st.st_ino == sockIno_) {
    ::unlink(sockPath_.c_str());
  }
  sockPath_.clear();
  // Only now may another daemon have the path: the file it would find is gone.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

Daemon::~Daemon() { removeSocketFile(); }

std::string Daemon::Serve() {
  std::string err;
  if (acceptor_ && !stopping_) {
    auto self = shared_from_this();
    // Every client is local: only the total is capped.
    auto gate = std::make_shared<ConnectionGate>(ConnectionLimits{kMaxDaemonConnections, kMaxDaemonConnections},
                                                 metrics::FrontEnd::Daemon);
    err = AcceptIntoPool(
        *acceptor_,
        [self](stream_protocol::socket s, std::shared_ptr<ConnectionGate::Pass> pass) {
          self->ServeConnection(std::move(s), [pass] {});
        },
        gate, kEndMarker);
  }
  listenFd_ = -1;
  if (acceptor_) {
    boost::system::error_code ignored;
    acceptor_->close(ignored);
  }
  removeSocketFile();
  if (stopping_) return {};
  return err;
}

std::string Daemon::Serve(const std::string& sockPath) {
  std::string err = Listen(sockPath);
  if (!err.empty()) return err;
  return Serve();
}

void Daemon::Stop() {
  stopping_ = true;
  int fd = listenFd_;
  // Shutting a listening socket down wakes a blocked accept with an error.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(requestMu_);
  closed_ = true;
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

std::shared_ptr<Daemon> NewDaemon(const std::string& savePath, std::shared_ptr<Writer> extra,
                                  std::optional<std::uint64_t> newGameSeed) {
  auto hub = std::make_shared<Hub>();
  FrameMirror mirror = [hub, extra](const std::string& frame) {
    hub->Write(frame);
    if (extra) extra->Write(frame);
  };
  auto game = std::make_unique<ControllerGame>(NewController(savePath, std::move(mirror), newGameSeed));
  // Render once so that a spectator who comes before the first request sees the game.
  game->Frame();
  return std::make_shared<Daemon>(std::move(game), std::move(hub));
}

std::string Daemon::ServeSpectators(const std::string& addr, std::function<void(const std::string&)> onError) {
  return ServeWatchers(addr, hub_, name_, std::move(onError));
}

}  // namespace tirn
