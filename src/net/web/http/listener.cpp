/*
 * Runs an accept loop on one strand: each accepted socket either becomes an HTTP session holding a
 * slot or is refused with a 503, and the loop then starts the next accept while there is room. The
 * open count and the accepting and stopped flags change only on that strand, so they need no lock;
 * the closing flag is atomic because it is used outside it. Destroying a slot lowers the count and
 * can restart a paused loop.
 */
#include "net/web/http/listener.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <limits>

#include "net/live/sockets.h"
#include "net/web/http/http_session.h"
#include "net/web/server_context.h"
#include "util/logger.h"

namespace tirn::web {

namespace asio = boost::asio;
using asio::ip::tcp;

ConnectionSlot::~ConnectionSlot() {
  if (listener_) listener_->Release();
}

Listener::Listener(asio::io_context& ioc, tcp::acceptor::native_handle_type fd, tcp::endpoint::protocol_type protocol,
                   std::shared_ptr<ServerContext> ctx, std::function<void(std::string)> onFatal)
    : ioc_(ioc),
      strand_(asio::make_strand(ioc)),
      acceptor_(strand_, protocol, fd),
      retry_(strand_),
      ctx_(std::move(ctx)),
      onFatal_(std::move(onFatal)),
      // The total is the listener's own pause above; the gate only counts per address.
      perAddress_(std::make_shared<ConnectionGate>(
          ConnectionLimits{std::numeric_limits<std::size_t>::max(), ctx_->cfg.limits.maxPerAddress},
          metrics::FrontEnd::Web, ctx_->cfg.trustedProxies, "web connection")) {}

void Listener::Start() {
  asio::post(strand_, [self = shared_from_this()] { self->accept(); });
}

void Listener::Stop() {
  // Set before the post, so slots destroyed from now on return early in Release.
  closing_ = true;
  asio::post(strand_, [self = shared_from_this()] {
    // Closing the acceptor completes a pending accept with an error; with this already set,
    // onAccept returns quietly instead of reporting a fatal failure.
    self->stopped_ = true;
    boost::system::error_code ec;
    self->acceptor_.close(ec);
    self->retry_.cancel();
  });
}

void Listener::Release() {
  if (closing_) return;  // the server is going down; nothing more is accepted
  asio::post(strand_, [self = shared_from_this()] {
    --self->open_;
    // With a cap of 100, the drop from 100 to 99 restarts the loop; an accept still pending needs
    // no second one.
    if (!self->accepting_ && !self->stopped_ && self->open_ < self->ctx_->cfg.limits.maxConnections) self->accept();
  });
}

void Listener::accept() {
  // A Release during the retry pause may start accepting before the timer does; this check keeps a
  // single accept outstanding.
  if (stopped_ || accepting_) return;
  accepting_ = true;
  // Each connection runs on a strand of its own over the shared threads.
  acceptor_.async_accept(asio::make_strand(ioc_), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                               tcp::socket socket) {
    self->onAccept(ec, std::move(socket));
  });
}

void Listener::onAccept(const boost::system::error_code& ec, tcp::socket socket) {
  accepting_ = false;
  if (stopped_) return;
  if (ec) {
    if (IsTemporaryAcceptError(ec)) {
      LogF("accept: %s; retrying", ec.message().c_str());
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([self = shared_from_this()](const boost::system::error_code& e) {
        if (!e) self->accept();
      });
      return;
    }
    // Keeps a later Release from restarting the loop after the error is reported.
    stopped_ = true;
    onFatal_("accept: " + ec.message());
    return;
  }
  boost::system::error_code ignored;
  std::string host = RemoteHost(socket);
  ConnectionGate::Admission admitted = perAddress_->Admit(host);
  if (!admitted.pass) {
    refuse(socket, host, admitted.refusal);
    // A refused socket never entered the count, so the loop goes on without checking the cap.
    return accept();
  }
  socket.set_option(tcp::no_delay(true), ignored);
  // Counted before the slot exists, because the slot's destructor takes one off again.
  ++open_;
  auto slot = std::make_unique<ConnectionSlot>(shared_from_this(), std::move(admitted.pass));
  StartHttpSession(std::move(socket), ctx_, std::move(slot));
  if (open_ < ctx_->cfg.limits.maxConnections) accept();
}

// A short answer that fits any socket buffer, sent without waiting; the connection is closed
// whether or not the client takes it.
void Listener::refuse(tcp::socket& socket, const std::string& host, const char* why) {
  perAddress_->NoteRefusal(host, why);
  std::string text = why;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  text += "\n";
  std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                       "Connection: close\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  ::send(socket.native_handle(), answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace tirn::web
