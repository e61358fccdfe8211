#pragma once
// The game daemon: one game driven over a Unix-domain socket by an automated player, one
// request line at a time, with every frame mirrored to a private hub that telnet
// spectators can watch.
//
// Control protocol: a request is one line ended by "\n" (trailing "\r" and "\n" are
// removed); "FRAME" returns the current frame, "KEY" alone the same, "KEY <keys>" the frame
// after playing the keys, anything else "ERROR: unknown request <line>". Every reply ends
// with kEndMarker. Lines longer than kMaxRequestLine end the connection; a key string
// longer than kMaxKeysPerRequest gets an ERROR reply and plays nothing, so that no single
// request holds the game (and every other client) for long.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/live/hub.h"
#include "util/writer.h"

namespace tirn {

inline constexpr std::string_view kEndMarker{"\n\0TIRN-END\0\n", 12};
inline constexpr std::size_t kMaxRequestLine = std::size_t(1) << 20;
inline constexpr std::size_t kMaxKeysPerRequest = 65536;
// Connections served at once; later ones are told the server is full and closed.
inline constexpr std::size_t kMaxDaemonConnections = 64;

// What the daemon plays: the keystroke controller in the program, a stand-in in tests.
class DaemonGame {
 public:
  virtual ~DaemonGame() = default;
  virtual std::string Frame() = 0;
  virtual std::string Apply(const std::string& keys) = 0;
};

// The whole reply to one request line (line end already removed), marker included.
std::string DaemonReply(DaemonGame& game, std::string_view line);

class Daemon : public std::enable_shared_from_this<Daemon> {
 public:
  Daemon(std::unique_ptr<DaemonGame> game, std::shared_ptr<Hub> hub);
  ~Daemon();

  // Listens on the socket path, holding an exclusive lock on "<path>.lock" (made when
  // missing, and left in place) for as long as the daemon lives. A path already in use is
  // refused, with the reason: a daemon holds the lock or answers there, or the file is not a
  // socket. A socket file that nobody holds the lock of and nobody answers on was left by a
  // daemon that did not stop cleanly (killed, or its machine stopped): it is replaced.
  std::string Listen(const std::string& sockPath);

  // Accepts on the listener of Listen, serving each connection on a task of its own, until
  // Stop or an accept failure that is not temporary (its error is returned; empty after
  // Stop). Either way the socket file is removed before returning, as long as it is still
  // the one this daemon made.
  std::string Serve();

  // Listen, then Serve.
  std::string Serve(const std::string& sockPath);

  // Ends a running Serve (or makes the next one return at once). The request being
  // answered finishes; later requests on open connections are not answered, so the game
  // is left as the last reply showed it.
  void Stop();

  // Listens for telnet spectators and serves them on a task of its own; returns the listen
  // error, or "" once spectators can connect. A later accept failure goes to onError.
  std::string ServeSpectators(const std::string& addr, std::function<void(const std::string&)> onError);

  // Serves request lines on one connection until its input ends or fails, or a line is
  // too long; then closes it and calls `finished` (when given). Returns at once: the
  // connection is a coroutine on the asynchronous pool (the socket's executor must be of
  // AsyncIO) and holds no thread while it waits for a request. The accept loop serves
  // every connection through this; a failure inside one is logged and ends only that one.
  void ServeConnection(boost::asio::local::stream_protocol::socket conn, std::function<void()> finished = {});

  std::shared_ptr<Hub> SharedHub() const { return hub_; }
  const std::string& name() const { return name_; }

 private:
  void removeSocketFile();
  boost::asio::awaitable<void> handle(boost::asio::local::stream_protocol::socket conn);
  // The reply to one request line, or nothing once the daemon is stopping.
  std::optional<std::string> answer(std::string_view line);

  std::unique_ptr<DaemonGame> ctl_;
  std::shared_ptr<Hub> hub_;
  std::string name_ = "gnomon";
  std::unique_ptr<boost::asio::local::stream_protocol::acceptor> acceptor_;
  std::string sockPath_;
  // The socket file as made by Listen, so that only that file is ever removed.
  unsigned long long sockDev_ = 0, sockIno_ = 0;
  int lockFd_ = -1;  // the held lock beside the socket file
  std::atomic<int> listenFd_{-1};
  std::atomic<bool> stopping_{false};
  // Held while a request is answered; `closed_` (set by Stop) refuses the ones after.
  std::mutex requestMu_;
  bool closed_ = false;
};

// The daemon of the program: its game is a controller saving to savePath (loading it when
// it holds a game, else starting one on newGameSeed's dungeon when given) whose every frame
// goes to the daemon's hub and, when given, to extra.
std::shared_ptr<Daemon> NewDaemon(const std::string& savePath, std::shared_ptr<Writer> extra,
                                  std::optional<std::uint64_t> newGameSeed = {});

}  // namespace tirn
