#pragma once
// The socket pieces every server and client here shares: the context of blocking sockets, a
// socket writer with a write deadline, TCP listen, bind and dial, a peer's address as log
// lines write it, and the accept loop that rides out temporary accept errors and admits
// connections through a connection gate.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "net/live/async_pool.h"
#include "net/live/client_address.h"
#include "net/live/connection_gate.h"
#include "util/logger.h"
#include "util/writer.h"

namespace tirn {

// The context that owns every blocking socket of these servers and clients. Blocking
// operations never need it to run.
boost::asio::io_context& BlockingIO();

// Writes to a connected socket descriptor it does not own. Writes from several threads are
// serialised; a write that cannot finish within the deadline fails, so a peer that stops
// reading cannot hold a writer for longer than that.
class SocketWriter final : public Writer {
 public:
  SocketWriter(int fd, std::chrono::milliseconds deadline) : fd_(fd), deadline_(deadline) {}
  WriteResult Write(std::string_view bytes) override;

 private:
  std::mutex mu_;
  int fd_;
  std::chrono::milliseconds deadline_;
};

// "host:port", ":port" (every interface) or "[v6]:port". Returns an error text, empty on
// success. The port is a decimal number: from 0 (any free port) to 65535 to listen on, from
// 1 to dial; a service name or a number out of range is refused rather than wrapped.
std::string ListenTCP(const std::string& addr, boost::asio::ip::tcp::acceptor& acceptor);
std::string DialTCP(const std::string& addr, boost::asio::ip::tcp::socket& socket);
// Binds as ListenTCP does without listening: tells whether the address can be listened on
// (a port another program listens on is refused) while no connection can come in.
std::string BindTCP(const std::string& addr, boost::asio::ip::tcp::acceptor& acceptor);

// Why `addr` is no address to listen on (listening) or to dial; "" when it is one.
std::string TCPAddressError(const std::string& addr, bool listening);

// Accept errors worth waiting out (descriptor or memory exhaustion, a peer that gave up
// before the accept) rather than ending the server.
bool IsTemporaryAcceptError(const boost::system::error_code& ec);

// The remote host of a connection, without its port, in canonical form (the key of its
// per-address budgets); "unknown" when the peer is gone, "" for a local socket.
template <typename Socket>
std::string RemoteHost(const Socket& s) {
  if constexpr (std::is_same_v<typename Socket::protocol_type, boost::asio::ip::tcp>) {
    boost::system::error_code ec;
    auto ep = s.remote_endpoint(ec);
    if (ec) return "unknown";
    return CanonicalAddress(ep.address());
  } else {
    return {};
  }
}

// The peer of a TCP connection as log lines name it, host and port (EndpointText);
// "unknown" when the peer is gone.
std::string PeerText(const boost::asio::ip::tcp::socket& s);

// Logs why a connection's task ended with an exception ("<what> failed: <reason>");
// nothing when `e` is null.
void LogTaskFailure(std::string_view what, std::exception_ptr e);

// Tells a refused client why, without waiting on it, and closes the connection.
void RefuseConnection(int fd, std::string_view message);

// Waits for the next connection and admits it through the gate (when given): a connection
// over its limits is told why and closed, and the wait goes on. Returns "" with `socket`
// connected and `pass` holding its place, or the error that ends accepting for good.
template <typename Acceptor, typename Socket>
std::string AcceptAdmitted(Acceptor& acceptor, Socket& socket, const std::shared_ptr<ConnectionGate>& gate,
                           std::string_view refusalEnd, std::unique_ptr<ConnectionGate::Pass>& pass) {
  for (;;) {
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) {
      if (IsTemporaryAcceptError(ec)) {
        LogF("accept: %s; retrying", ec.message().c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      return "accept: " + ec.message();
    }
    if (!gate) return {};
    std::string host = RemoteHost(socket);
    ConnectionGate::Admission a = gate->Admit(host);
    if (a.pass) {
      pass = std::move(a.pass);
      return {};
    }
    gate->NoteRefusal(host, a.refusal);
    RefuseConnection(socket.native_handle(), std::string(a.refusal) + std::string(refusalEnd));
    boost::system::error_code ignored;
    socket.close(ignored);
  }
}

// Accepts until the listener fails for good, and starts no thread: each admitted connection
// comes as a socket on a strand of the asynchronous pool, with the pass that holds its place,
// to start(socket, pass), which must return at once (it starts the connection's coroutine).
// With a gate, a connection over its limits is told why and closed first. Returns the error
// that ended the loop.
template <typename Acceptor, typename Start>
std::string AcceptIntoPool(Acceptor& acceptor, Start start, std::shared_ptr<ConnectionGate> gate = nullptr,
                           std::string_view refusalEnd = {}) {
  for (;;) {
    typename Acceptor::protocol_type::socket socket(boost::asio::make_strand(AsyncIO()));
    std::unique_ptr<ConnectionGate::Pass> pass;
    std::string err = AcceptAdmitted(acceptor, socket, gate, refusalEnd, pass);
    if (!err.empty()) return err;
    start(std::move(socket), std::shared_ptr<ConnectionGate::Pass>(std::move(pass)));
  }
}

}  // namespace tirn
