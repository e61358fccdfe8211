/*
 * Binds, listens on and dials TCP addresses, writes to sockets under a deadline, and deals with
 * failed or refused connections. An address text is checked by TCPAddressError, parted by
 * splitHostPort and resolved to endpoints, which are then tried until one works. The listen, bind
 * and dial functions return an error text, empty on success, and take Boost's errors as codes
 * rather than exceptions.
 */
#include "net/live/sockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/socket_base.hpp>
#include <cerrno>
#include <cstring>

namespace tirn {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::io_context& BlockingIO() {
  static asio::io_context io;
  return io;
}

WriteResult SocketWriter::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Fixed once for the whole write, so a peer that reads a little at a time does not earn more
  // time with each piece.
  auto deadline = std::chrono::steady_clock::now() + deadline_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that could end the
    // process. MSG_DONTWAIT keeps send from blocking past the deadline, even on a blocking
    // descriptor.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // A failure reports 0 bytes even when earlier rounds sent some, so the count does not tell a
    // caller where to resume.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, std::strerror(errno)};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // poll takes a negative timeout as no limit, so a deadline already past must return before it.
    if (left.count() <= 0) return {0, "write deadline exceeded"};
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return {0, std::strerror(errno)};
    if (ready == 0) return {0, "write deadline exceeded"};
  }
  return {bytes.size(), {}};
}

namespace {

struct HostPort {
  std::string host;
  std::string port;
};

bool splitHostPort(const std::string& addr, HostPort& out) {
  // The last colon parts host from port, since an IPv6 host has colons of its own: "[::1]:4000"
  // gives "[::1]" and "4000", and the brackets come off below. ":4000" gives an empty host.
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return false;
  out.host = addr.substr(0, colon);
  out.port = addr.substr(colon + 1);
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  return !out.port.empty();
}

// The port text of an address as a number: digits only, at most 65535.
bool portNumber(const std::string& text, unsigned& port) {
  // Five digits are enough for 65535 and keep the sum at 99999 or less, so it cannot wrap: "70000"
  // gets through the loop and fails the last test.
  if (text.empty() || text.size() > 5) return false;
  port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  return port <= 65535;
}

std::string bindAndListen(tcp::acceptor& acceptor, const tcp::endpoint& ep, bool dualStack, bool listen) {
  boost::system::error_code ec;
  // Opening an acceptor that is already open fails, so one passed in open is closed first.
  if (acceptor.is_open()) acceptor.close(ec);
  acceptor.open(ep.protocol(), ec);
  // Both options must be set before bind, which is when they count. Each step runs only while ec
  // is clear, so the first failure is the one returned.
  if (!ec && dualStack) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec && listen) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return ec.message();
  }
  return {};
}

}  // namespace

std::string TCPAddressError(const std::string& addr, bool listening) {
  HostPort hp;
  if (!splitHostPort(addr, hp)) return "missing port in address";
  unsigned port = 0;
  if (!portNumber(hp.port, port) || (port == 0 && !listening)) {
    return "invalid port \"" + hp.port + "\": want a number from " + (listening ? "0 (any free port)" : "1") +
           " to 65535";
  }
  return {};
}

namespace {

std::string bindTCP(const std::string& addr, tcp::acceptor& acceptor, bool listen) {
  if (std::string bad = TCPAddressError(addr, true); !bad.empty()) return "listen tcp " + addr + ": " + bad;
  HostPort hp;
  splitHostPort(addr, hp);
  boost::system::error_code ec;
  tcp::resolver resolver(BlockingIO());
  if (hp.host.empty()) {
    // Every interface: one dual-stack socket where the system has IPv6, else IPv4.
    auto v6 = resolver.resolve(tcp::v6(), "::", hp.port, tcp::resolver::passive, ec);
    // A failure to resolve or bind IPv6 is not reported: IPv4 is tried next, and its error is the
    // one the caller sees.
    if (!ec && !v6.empty() && bindAndListen(acceptor, v6.begin()->endpoint(), true, listen).empty()) return {};
    auto v4 = resolver.resolve(tcp::v4(), "0.0.0.0", hp.port, tcp::resolver::passive, ec);
    if (ec) return "listen tcp " + addr + ": " + ec.message();
    if (v4.empty()) return "listen tcp " + addr + ": no address";
    std::string err = bindAndListen(acceptor, v4.begin()->endpoint(), false, listen);
    return err.empty() ? std::string() : "listen tcp " + addr + ": " + err;
  }
  auto results = resolver.resolve(hp.host, hp.port, tcp::resolver::passive, ec);
  if (ec) return "listen tcp " + addr + ": " + ec.message();
  // Ends up as the error of the last endpoint tried; this first text remains only when there was
  // none to try.
  std::string err = "no address";
  for (const auto& r : results) {
    err = bindAndListen(acceptor, r.endpoint(), false, listen);
    if (err.empty()) return {};
  }
  return "listen tcp " + addr + ": " + err;
}

}  // namespace

std::string ListenTCP(const std::string& addr, tcp::acceptor& acceptor) { return bindTCP(addr, acceptor, true); }

std::string BindTCP(const std::string& addr, tcp::acceptor& acceptor) { return bindTCP(addr, acceptor, false); }

std::string DialTCP(const std::string& addr, tcp::socket& socket) {
  if (std::string bad = TCPAddressError(addr, false); !bad.empty()) return "dial tcp " + addr + ": " + bad;
  HostPort hp;
  splitHostPort(addr, hp);
  // An empty host means this machine when dialling, but every interface when listening.
  if (hp.host.empty()) hp.host = "localhost";
  boost::system::error_code ec;
  tcp::resolver resolver(BlockingIO());
  auto results = resolver.resolve(hp.host, hp.port, ec);
  if (ec) return "dial tcp " + addr + ": " + ec.message();
  asio::connect(socket, results, ec);
  if (ec) return "dial tcp " + addr + ": " + ec.message();
  // Sends small writes at once instead of holding them back to be joined. The connection is
  // already made, so a failure here does not fail the dial.
  socket.set_option(tcp::no_delay(true), ec);
  return {};
}

std::string PeerText(const tcp::socket& s) {
  boost::system::error_code ec;
  tcp::endpoint ep = s.remote_endpoint(ec);
  return ec ? "unknown" : EndpointText(ep);
}

void LogTaskFailure(std::string_view what, std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    // A string_view need not end in a zero byte, so its length is passed along for %.*s.
    LogF("%.*s failed: %s", static_cast<int>(what.size()), what.data(), ex.what());
  } catch (...) {
    LogF("%.*s failed: %s", static_cast<int>(what.size()), what.data(), "unknown failure");
  }
}

// Ends both directions but leaves the descriptor open; AcceptAdmitted closes the socket that owns
// it.
void RefuseConnection(int fd, std::string_view message) {
  // A client that is not reading gets what fits in the socket buffer and no more.
  ::send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_RDWR);
}

bool IsTemporaryAcceptError(const boost::system::error_code& ec) {
  // An error number has meaning only within its category, so one from elsewhere, such as Asio's
  // own, must not be matched against errno values.
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:  // a firewall refusing one connection
      return true;
    default:
      return false;
  }
}

}  // namespace tirn
