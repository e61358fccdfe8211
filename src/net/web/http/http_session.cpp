#include "net/web/http/http_session.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <optional>
#include <vector>

#include "net/web/http/forwarded.h"
#include "net/web/http/path_clean.h"
#include "net/web/server_context.h"
#include "net/web/ws/ws_session.h"
#include "util/logger.h"
#include "util/thread_name.h"
#include "util/metrics.h"

namespace tirn::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// The most one sendfile call is asked to move; the kernel moves what the socket takes.
constexpr std::size_t kSendfileStep = 1 << 20;

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<ServerContext> ctx, std::unique_ptr<ConnectionSlot> slot)
      : stream_(std::move(socket)), ctx_(std::move(ctx)), slot_(std::move(slot)) {
    boost::system::error_code ec;
    tcp::endpoint ep = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = ep.address();
    peerKnown_ = !ec;
    peerText_ = peerKnown_ ? CanonicalAddress(peer_) : "unknown";
    peerIsProxy_ = peerKnown_ && ctx_->cfg.trustedProxies && ctx_->cfg.trustedProxies->Contains(peer_);
  }

  void Run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readRequest(); });
  }

 private:
  const WebLimits& limits() const { return ctx_->cfg.limits; }

  // Between keep-alive requests: wait up to the idle time-out for the next one to begin.
  void waitForRequest() {
    if (buffer_.size() > 0) return readRequest();
    stream_.expires_after(limits().idleTimeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->closeNow();
      self->buffer_.commit(n);
      self->readRequest();
    });
  }

  void readRequest() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
    parser_->body_limit(limits().bodyBytes);
    stream_.expires_after(limits().headerTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (!ec) return handle();
    if (ec == http::error::header_limit) return fail(431, "request header too large");
    if (ec == http::error::body_limit) return fail(413, "request body too large");
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return fail(400, "bad request");
    }
    closeNow();  // the client went, or took too long
  }

  void fail(unsigned status, std::string_view text) {
    HttpResponse r = TextResponse(status, text);
    r.close = true;
    send(std::move(r), 11);
  }

  // The request's client: the peer itself, or the client a trusted proxy names for this
  // request (a proxy may carry several clients' requests over one connection in turn).
  std::string clientOf(const http::request<http::string_body>& req) const {
    if (!peerKnown_) return "unknown";
    if (!peerIsProxy_) return CanonicalAddress(peer_);
    std::vector<std::string_view> xff, fwd;
    for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it) xff.push_back(view(it->value()));
    for (auto [it, end] = req.equal_range(http::field::forwarded); it != end; ++it) fwd.push_back(view(it->value()));
    return ForwardedClient(peer_, *ctx_->cfg.trustedProxies, xff, fwd);
  }

  void handle() {
    auto& req = parser_->get();
    unsigned version = req.version();
    HttpRequest r;
    r.client = clientOf(req);
    if (peerIsProxy_ && slot_) {
      // From here the connection counts against its client's budget, not the proxy's.
      if (const char* refusal = slot_->Readdress(r.client)) {
        std::string text = refusal;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return fail(503, text);
      }
    }
    r.method = view(req.method_string());
    // Against DNS rebinding, only the server's own host names are answered (HTTP/1.1
    // requires the name; a browser always sends it).
    bool hasHost = req.find(http::field::host) != req.end();
    if (version >= 11 && !hasHost) return fail(400, "a request needs a Host header");
    if (hasHost && !HostAllowed(ctx_->hosts, view(req[http::field::host]))) {
      return fail(403, "this server does not answer to that host name");
    }
    SplitTarget target = SplitRequestTarget(view(req.target()));
    r.query = target.query;
    std::optional<std::string> path = CleanRequestPath(target.path);
    if (!path) {
      HttpResponse bad = TextResponse(400, "invalid path");
      bad.close = !req.keep_alive();
      return send(std::move(bad), version);
    }
    r.path = std::move(*path);
    r.host = view(req[http::field::host]);
    r.origin = view(req[http::field::origin]);
    r.acceptEncoding = view(req[http::field::accept_encoding]);
    r.range = view(req[http::field::range]);
    r.ifRange = view(req[http::field::if_range]);
    r.ifNoneMatch = view(req[http::field::if_none_match]);
    r.ifModifiedSince = view(req[http::field::if_modified_since]);
    r.peer = peerText_;
    r.forwarded = req.count("X-Forwarded-For") > 0 || req.count(http::field::forwarded) > 0 ||
                  req.count("X-Real-IP") > 0;
    bool keepAlive = req.keep_alive();

    RouteMatch m = ctx_->router.Find(r.path);
    HttpResponse res;
    if (!m.redirect.empty()) {
      res = Redirect(m.redirect, r.query);
    } else if (!m.route) {
      res = NotFound();
    } else if (m.route->kind == RouteKind::WebSocket && r.method == "GET" &&
               beast::websocket::is_upgrade(req)) {
      if (!OriginAllowed(ctx_->origins, r.origin, r.host)) {
        metrics::CountRefusal(metrics::FrontEnd::Web, metrics::Refusal::Origin);
        res = TextResponse(403, "Forbidden");
      } else {
        stream_.expires_never();
        StartWebSocket(std::move(stream_), parser_->release(), ctx_, std::move(slot_), std::move(r.client));
        return;
      }
    } else if (m.route->kind == RouteKind::WebSocket) {
      res = TextResponse(400, "this address takes WebSocket connections only");
    } else if (r.method != "GET" && r.method != "HEAD") {
      res = TextResponse(405, "method not allowed");
      res.Set("Allow", "GET, HEAD");
    } else {
      r.rest = std::move(m.rest);
      if (m.route->kind == RouteKind::Blocking) {
        // Work that touches files goes to the blocking pool; the answer comes back here.
        const Route* route = m.route;
        asio::post(ctx_->work, [self = shared_from_this(), route, r = std::move(r), version, keepAlive]() mutable {
          NameThisThreadOnce("web-work");
          HttpResponse out = self->call(*route, r);
          asio::post(self->stream_.get_executor(), [self, out = std::move(out), version, keepAlive]() mutable {
            out.close = out.close || !keepAlive;
            self->send(std::move(out), version);
          });
        });
        return;
      }
      res = call(*m.route, r);
    }
    res.close = res.close || !keepAlive;
    if (r.head()) res.headOnly = true;
    send(std::move(res), version);
  }

  HttpResponse call(const Route& route, const HttpRequest& r) {
    try {
      HttpResponse res = route.handler(r);
      if (r.head()) res.headOnly = true;
      return res;
    } catch (const std::exception& e) {
      LogF("web request %s failed: %s", r.path.c_str(), e.what());
    } catch (...) {
      LogF("web request %s failed: %s", r.path.c_str(), "unknown failure");
    }
    return TextResponse(500, "internal error");
  }

  void send(HttpResponse res, unsigned version) {
    res_ = std::move(res);
    head_ = SerializeHead(res_, version, !res_.close);
    sent_ = 0;
    std::vector<asio::const_buffer> bufs{asio::buffer(head_)};
    fileLeft_ = 0;
    bool bodyAllowed = !res_.headOnly && res_.status != 304 && res_.status >= 200 && res_.status != 204;
    if (bodyAllowed && res_.file) {
      // File bodies go from the page cache to the socket with sendfile. The head is handed
      // to the socket first, held back (MSG_MORE) so that it leaves with the body's first
      // bytes; whatever of it the socket cannot take now is written the usual way.
      filePos_ = res_.fileOffset;
      fileLeft_ = res_.fileLength;
      std::size_t sent = sendHeadNow();
      metrics::CountBytesSent(metrics::FrontEnd::Web, sent);
      if (sent == head_.size()) return sendFileBody();
      bufs = {asio::buffer(head_.data() + sent, head_.size() - sent)};
    } else if (bodyAllowed) {
      std::string_view body = res_.BodyView();
      if (!body.empty()) bufs.push_back(asio::buffer(body.data(), body.size()));
    }
    stream_.expires_never();  // the progress watch below is the time limit
    watchProgress();
    // The completion condition sees each step's progress; it goes on as transfer_all would.
    auto counted = [self = shared_from_this(), base = sent_](const beast::error_code& ec, std::size_t n) -> std::size_t {
      self->sent_ = base + n;
      return ec ? 0 : 65536;
    };
    asio::async_write(stream_, bufs, counted, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      metrics::CountBytesSent(metrics::FrontEnd::Web, n);
      if (ec) return self->closeNow();
      if (self->fileLeft_ > 0) return self->sendFileBody();
      self->afterAnswer();
    });
  }

  // Starts the watch over the answer's progress, unless it runs already.
  void watchProgress() {
    if (watching_) return;
    watching_ = true;
    armProgressCheck();
  }

  void armProgressCheck() {
    sentAtCheck_ = sent_;
    progressTimer_.expires_after(limits().sendWindow);
    // A check that fired just as its answer ended must not judge the next answer.
    progressTimer_.async_wait([self = shared_from_this(), check = ++progressChecks_](beast::error_code ec) {
      if (ec || !self->watching_ || check != self->progressChecks_) return;
      auto window = std::chrono::duration<double>(self->limits().sendWindow).count();
      auto least = static_cast<std::uint64_t>(window * static_cast<double>(self->limits().minSendBytesPerSecond));
      if (self->sent_ - self->sentAtCheck_ < least) {
        // Reset, not closed: what the kernel still holds for this reader is dropped at once
        // instead of trickling out to it (up to megabytes of socket buffer).
        beast::error_code ignored;
        self->stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
        return self->closeNow();
      }
      self->armProgressCheck();
    });
  }

  void stopWatchingProgress() {
    watching_ = false;
    ++progressChecks_;
    progressTimer_.cancel();
  }

  // The direct sends below must never block; the socket is switched once per connection.
  bool nonBlocking() {
    if (nonBlocking_) return true;
    boost::system::error_code ec;
    stream_.socket().native_non_blocking(true, ec);
    nonBlocking_ = !ec;
    return nonBlocking_;
  }

  // As much of the head as the socket takes at once, without waiting.
  std::size_t sendHeadNow() {
    if (!nonBlocking()) return 0;
    std::size_t sent = 0;
    while (sent < head_.size()) {
      ssize_t n = ::send(stream_.socket().native_handle(), head_.data() + sent, head_.size() - sent,
                         MSG_MORE | MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }

  // Moves the rest of a file body with sendfile; when the socket is full, waits until it
  // can take more, for as long as the answer keeps its pace.
  void sendFileBody() {
    tcp::socket& sock = stream_.socket();
    if (!nonBlocking()) return closeNow();
    for (;;) {
      off_t off = static_cast<off_t>(filePos_);
      std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(fileLeft_, kSendfileStep));
      ssize_t n = ::sendfile(sock.native_handle(), res_.file->fd, &off, step);
      if (n > 0) {
        metrics::CountBytesSent(metrics::FrontEnd::Web, static_cast<std::size_t>(n));
        sent_ += static_cast<std::uint64_t>(n);
        filePos_ += static_cast<std::uint64_t>(n);
        fileLeft_ -= static_cast<std::uint64_t>(n);
        if (fileLeft_ == 0) return afterAnswer();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return closeNow();  // a failed send, or a file shorter than it said
    }
    watchProgress();
    sock.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->closeNow();
      self->sendFileBody();
    });
  }

  void afterAnswer() {
    stopWatchingProgress();
    if (res_.close) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return closeNow();
    }
    res_ = {};
    waitForRequest();
  }

  void closeNow() {
    stopWatchingProgress();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<ServerContext> ctx_;
  std::unique_ptr<ConnectionSlot> slot_;
  boost::asio::ip::address peer_;
  bool peerKnown_ = false;
  bool peerIsProxy_ = false;  // a -trustproxy peer: each request names its client
  std::string peerText_;      // the peer's canonical address

  HttpResponse res_;  // the answer being written
  std::string head_;
  // The progress of the answer being written: bytes handed to the socket, and as many at the
  // last check.
  asio::steady_timer progressTimer_{stream_.get_executor()};
  bool watching_ = false;
  std::uint64_t progressChecks_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t sentAtCheck_ = 0;
  bool nonBlocking_ = false;
  std::uint64_t filePos_ = 0;
  std::uint64_t fileLeft_ = 0;
};

}  // namespace

void StartHttpSession(tcp::socket socket, std::shared_ptr<ServerContext> ctx, std::unique_ptr<ConnectionSlot> slot) {
  std::make_shared<HttpSession>(std::move(socket), std::move(ctx), std::move(slot))->Run();
}

}  // namespace tirn::web
