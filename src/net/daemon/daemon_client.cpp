/*
 * Plays one exchange with the game daemon over a fresh Unix-domain socket: connect, write one
 * line, then gather reply lines until the end marker or the end of the stream. Received bytes
 * collect in a buffer from which whole lines move to the result. A failed read or an oversized
 * line still hands back the lines gathered so far, beside the error.
 */
#include "net/daemon/daemon_client.h"

#include <sys/un.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <string_view>

#include "net/daemon/daemon.h"
#include "net/live/sockets.h"

namespace tirn {

namespace asio = boost::asio;
using asio::local::stream_protocol;

namespace {

// The marker as a line of its own, once its line feeds are split off.
constexpr std::string_view kMarkerLine{"\0TIRN-END\0", 10};

}  // namespace

DaemonReplyResult Request(const std::string& sockPath, const std::string& request) {
  stream_protocol::socket conn(BlockingIO());
  boost::system::error_code ec;
  // The endpoint constructor throws on a path that leaves no room for the terminating null, so
  // such a path becomes an ordinary error first.
  if (sockPath.size() >= sizeof(sockaddr_un::sun_path)) {
    ec = asio::error::name_too_long;
  } else {
    conn.connect(stream_protocol::endpoint(sockPath), ec);
  }
  if (ec) return {{}, "connect to game daemon at " + sockPath + ": " + ec.message()};

  std::string line = request + "\n";
  asio::write(conn, asio::buffer(line), ec);
  if (ec) return {{}, "write: " + ec.message()};

  DaemonReplyResult out;
  std::string pending;
  std::size_t scanned = 0;
  char buf[65536];
  for (;;) {
    std::size_t nl;
    while ((nl = pending.find('\n', scanned)) != std::string::npos) {
      std::string_view l = std::string_view(pending).substr(0, nl);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (l == kMarkerLine) return out;
      if (l.size() > kMaxRequestLine) return {std::move(out.reply), "reply line too long"};
      out.reply.append(l);
      out.reply.push_back('\n');
      pending.erase(0, nl + 1);
      scanned = 0;
    }
    // What is left holds no line feed, so the next search starts at the bytes still to come.
    scanned = pending.size();
    if (pending.size() > kMaxRequestLine) return {std::move(out.reply), "reply line too long"};
    std::size_t n = conn.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::eof) {
      // A last line without its line feed still belongs to the reply.
      if (!pending.empty() && pending != kMarkerLine) {
        out.reply.append(pending);
        out.reply.push_back('\n');
      }
      return out;
    }
    if (ec) return {std::move(out.reply), "read: " + ec.message()};
    pending.append(buf, n);
  }
}

}  // namespace tirn
