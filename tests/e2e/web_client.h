#pragma once
// Clients for the web server's end-to-end tests: the real program started as a web server
// on a loopback port, plain HTTP requests, and a WebSocket client built on Beast.
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "net/gzip_test_util.h"

namespace e2e {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Runs the context until its pending operations finish or the time is up; true when they
// finished. Reads are asynchronous so that a silent server fails a test instead of hanging it.
inline bool runFor(asio::io_context& io, std::chrono::milliseconds limit) {
  io.restart();
  io.run_for(limit);
  return io.stopped();
}

inline std::string gunzip(const std::string& in) { return tirn::test::inflateGzipMember(in).value_or(""); }

// `tirn -webserve 127.0.0.1:<port>` with a save folder of its own, plus extra options;
// ready once its listening line is logged. New games start on the quiet dungeon unless the
// extra options name another seed.
class WebServerRun {
 public:
  explicit WebServerRun(const std::vector<std::string>& extra = {}) : port_(freePort()) {
    std::vector<std::string> args = {"-webserve", "127.0.0.1:" + std::to_string(port_), "-savedir", saveDir()};
    if (std::find(extra.begin(), extra.end(), "-seed") == extra.end()) args.insert(args.end(), kQuietDungeon.begin(), kQuietDungeon.end());
    args.insert(args.end(), extra.begin(), extra.end());
    prog_.emplace(args, "/dev/null", dir_.file("server.log"));
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (Log().find("web server listening on") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }
  int port() const { return port_; }
  std::string saveDir() const { return dir_.file("saves"); }
  std::string Log() const { return readFile(dir_.file("server.log")); }
  bool Ready() const { return Log().find("web server listening on") != std::string::npos; }
  const TempDir& dir() const { return dir_; }
  void Signal(int sig) { prog_->Signal(sig); }
  int Wait(std::chrono::milliseconds limit = 10s) { return prog_->Wait(limit); }
  pid_t pid() const { return prog_->Pid(); }

 private:
  TempDir dir_;
  int port_;
  std::optional<Program> prog_;
};

struct Reply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool ok = false;  // a whole answer arrived
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

// One keep-alive HTTP connection.
class HttpConn {
 public:
  explicit HttpConn(int port) : socket_(io_) {
    boost::system::error_code ec;
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  }
  // Sends the request line and headers exactly as given ("GET /x HTTP/1.1"), Host added.
  Reply Send(const std::string& method, const std::string& target,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    req += "\r\n";
    return SendRaw(req, method == "HEAD");
  }
  Reply SendRaw(const std::string& raw, bool head = false) {
    Reply r;
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(raw), ec);
    if (ec) return r;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(head);
    bool done = false;
    http::async_read(socket_, buffer_, parser, [&](boost::system::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    if (!runFor(io_, 10s) || !done) {
      socket_.close(ec);
      return r;
    }
    if (ec) return r;
    auto& res = parser.get();
    r.status = res.result_int();
    for (const auto& f : res) {
      std::string name(f.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = std::string(f.value());
    }
    r.body = res.body();
    r.ok = true;
    return r;
  }
  // True when the server has closed the connection (within the read time-out).
  bool ClosedByServer() {
    char c;
    boost::system::error_code ec;
    bool done = false;
    socket_.async_read_some(asio::buffer(&c, 1), [&](boost::system::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    if (!runFor(io_, 10s) || !done) {
      socket_.close(ec);
      return false;
    }
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
  tcp::socket& socket() { return socket_; }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

inline Reply Get(int port, const std::string& target, const std::vector<std::pair<std::string, std::string>>& h = {}) {
  HttpConn c(port);
  return c.Send("GET", target, h);
}

struct WsMessage {
  bool ok = false;  // false: the read failed (closed or timed out)
  bool binary = false;
  std::string data;
  // The JSON text: binary messages are gunzipped.
  std::string text() const { return binary ? gunzip(data) : data; }
};

class WsClient {
 public:
  WsClient() : ws_(io_) {}
  // Handshake on "/ws" with this Origin ("" sends none); returns the HTTP status of a
  // refused handshake, or 101.
  unsigned Connect(int port, const std::string& origin) {
    boost::system::error_code ec;
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return 0;
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(http::field::origin, origin);
    }));
    websocket::response_type res;
    ws_.handshake(res, "127.0.0.1:" + std::to_string(port), "/ws", ec);
    return res.result_int();
  }
  unsigned Connect(int port) { return Connect(port, "http://127.0.0.1:" + std::to_string(port)); }

  bool Send(const std::string& text) {
    boost::system::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(text), ec);
    return !ec;
  }
  // The next message; on a time-out the read stays pending and the next call goes on
  // waiting for the same message.
  WsMessage Read(int timeoutMillis = 10000) {
    WsMessage m;
    if (!pending_) {
      pending_ = true;
      done_ = false;
      buf_.clear();
      ws_.async_read(buf_, [this](boost::system::error_code e, std::size_t) {
        readError_ = e;
        done_ = true;
      });
    }
    runFor(io_, std::chrono::milliseconds(timeoutMillis));
    if (!done_) {
      lastError_ = asio::error::timed_out;
      return m;
    }
    pending_ = false;
    if (readError_) {
      lastError_ = readError_;
      return m;
    }
    m.ok = true;
    m.binary = ws_.got_binary();
    m.data = beast::buffers_to_string(buf_.data());
    return m;
  }
  // Reads until the server closes; true when it did (a close frame or end of stream).
  bool WaitClosed(int timeoutMillis = 10000) {
    for (int i = 0; i < 1000; ++i) {
      WsMessage m = Read(timeoutMillis);
      if (!m.ok) {
        if (lastError_ == asio::error::timed_out) return false;
        return lastError_ == websocket::error::closed || lastError_ == asio::error::eof ||
               lastError_ == asio::error::connection_reset;
      }
    }
    return false;
  }
  void Drop() {
    boost::system::error_code ec;
    ws_.next_layer().close(ec);
  }
  boost::system::error_code lastError() const { return lastError_; }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  boost::system::error_code lastError_;
  beast::flat_buffer buf_;
  bool pending_ = false;
  bool done_ = false;
  boost::system::error_code readError_;
};

}  // namespace e2e
