#pragma once
// The game daemon: one game driven over a Unix-domain socket by an automated player, one
// request line at a time, with every frame mirrored to a private hub that telnet
// spectators can watch.
//
// Control protocol: a request is one line ended by "\n" (trailing "\r" and "\n" are
// removed); "FRAME" returns the current frame, "KEY" alone the same, "KEY <keys>" the frame
// after playing the keys (at most kMaxKeysPerRequest of them), anything else "ERROR: unknown request <line>". Every reply ends
// with kEndMarker. Lines longer than kMaxRequestLine end the connection.
#include <boost/asio/local/stream_protocol.hpp>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "net/live/hub.h"
#include "util/writer.h"

namespace tirn {

inline constexpr std::string_view kEndMarker{"\n\0TIRN-END\0\n", 12};
inline constexpr std::size_t kMaxRequestLine = std::size_t(1) << 20;
// The most keys one request plays; the rest of a longer one is dropped (and logged), so a
// huge request costs no more than this many game turns.
inline constexpr std::size_t kMaxKeysPerRequest = 4096;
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

  // Listens on the socket path and serves each connection on a task of its own. Returns a
  // listen error, or the error of an accept failure that is not temporary; returns empty
  // only after Stop.
  std::string Serve(const std::string& sockPath);

  // Ends a running Serve. Connections already accepted carry on.
  void Stop();

  // Listens for telnet spectators on a TCP address; returns a listen or accept error.
  std::string ServeSpectators(const std::string& addr);

  // Serves request lines on one connection until its input ends or fails, or a line is
  // too long; then closes it.
  void Handle(boost::asio::local::stream_protocol::socket conn);

  std::shared_ptr<Hub> hub() const { return hub_; }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<DaemonGame> ctl_;
  std::shared_ptr<Hub> hub_;
  std::string name_ = "gnomon";
  std::atomic<int> listenFd_{-1};
  std::atomic<bool> stopping_{false};
};

// The daemon of the program: its game is a controller saving to savePath (loading it when
// it holds a game) whose every frame goes to the daemon's hub and, when given, to extra.
std::shared_ptr<Daemon> NewDaemon(const std::string& savePath, std::shared_ptr<Writer> extra);

}  // namespace tirn
