// The limits a public server needs, on an in-process server with short time-outs: slow and
// idle clients are closed, and at the connection cap accepting waits instead of failing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "net/net_test_util.h"
#include "net/web/web_server.h"

namespace tirn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

class LimitedServer {
 public:
  explicit LimitedServer(WebLimits limits) : acceptor_(io_) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen();
    WebServerConfig cfg;
    cfg.saveDir = dir_.file("saves");
    cfg.demoBot = false;
    cfg.ioThreads = 2;
    cfg.workThreads = 2;
    cfg.limits = limits;
    server_ = std::make_unique<WebServer>(cfg);
    EXPECT_EQ(server_->Start(acceptor_), "");
    port_ = server_->LocalEndpoint().port();
  }
  ~LimitedServer() { server_->Stop(); }
  unsigned short port() const { return port_; }

 private:
  testing::TempDir dir_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::unique_ptr<WebServer> server_;
  unsigned short port_ = 0;
};

// A plain blocking socket whose reads wait at most a given time (poll, then recv).
class Client {
 public:
  explicit Client(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~Client() { Close(); }
  void Send(const std::string& s) {
    if (::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.size())) throw std::runtime_error("send");
  }
  // Reads until `text` arrives (true) or the connection ends or stays silent (false).
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 5s) {
    std::string got;
    while (got.find(text) == std::string::npos) {
      if (readSome(got, limit) <= 0) return false;
    }
    return true;
  }
  // How long until the server closed the connection; negative when it did not within the
  // limit.
  std::chrono::milliseconds TimeToClose(std::chrono::milliseconds limit) {
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + limit;
    std::string got;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      long n = left.count() > 0 ? readSome(got, left) : -1;
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (n == 0) return took;
      if (n < 0) return -took;
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // Bytes read (appended to got), 0 at the end of the stream or a reset, -1 on silence.
  long readSome(std::string& got, std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return -1;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    got.append(buf, static_cast<std::size_t>(n));
    return n;
  }
  int fd_;
};

const std::string kRequest = "GET /telnet HTTP/1.1\r\nHost: localhost\r\n\r\n";

TEST(WebServerLimits, SlowHeadersAreClosedAtTheHeaderTimeOut) {
  WebLimits lim;
  lim.headerTimeout = 400ms;
  LimitedServer server(lim);
  Client silent(server.port());
  Client trickle(server.port());
  // A byte now and then does not extend the time a request may take to arrive.
  std::thread drip([&] {
    for (char c : std::string("GET /telnet HTTP/1.1\r\nHost: localhost\r\n")) {
      try {
        trickle.Send(std::string(1, c));
      } catch (...) {
        return;
      }
      std::this_thread::sleep_for(40ms);
    }
  });
  auto silentClose = silent.TimeToClose(5s);
  auto trickleClose = trickle.TimeToClose(5s);
  drip.join();
  EXPECT_GE(silentClose.count(), 0);
  EXPECT_LT(silentClose, 3s);
  EXPECT_GE(trickleClose.count(), 0);
  EXPECT_LT(trickleClose, 3s);
}

TEST(WebServerLimits, IdleKeepAliveConnectionsAreClosed) {
  WebLimits lim;
  lim.idleTimeout = 300ms;
  LimitedServer server(lim);
  Client c(server.port());
  c.Send(kRequest);
  ASSERT_TRUE(c.WaitFor("{\"enabled\":false}"));
  std::this_thread::sleep_for(100ms);
  c.Send(kRequest);  // still open for the next request
  ASSERT_TRUE(c.WaitFor("{\"enabled\":false}"));
  auto closed = c.TimeToClose(5s);
  EXPECT_GE(closed.count(), 0);
  EXPECT_LT(closed, 3s);
}

TEST(WebServerLimits, AcceptingPausesAtTheCapAndResumes) {
  WebLimits lim;
  lim.maxConnections = 2;
  LimitedServer server(lim);
  Client a(server.port());
  Client b(server.port());
  a.Send(kRequest);
  ASSERT_TRUE(a.WaitFor("enabled"));
  b.Send(kRequest);
  ASSERT_TRUE(b.WaitFor("enabled"));
  Client c(server.port());  // waits in the kernel's queue
  c.Send(kRequest);
  EXPECT_FALSE(c.WaitFor("enabled", 500ms));
  a.Close();
  EXPECT_TRUE(c.WaitFor("enabled"));
}

TEST(WebServerLimits, ASilentWebSocketIsPingedAndClosed) {
  WebLimits lim;
  lim.wsIdle = 600ms;
  LimitedServer server(lim);
  Client c(server.port());
  std::string origin = "127.0.0.1:" + std::to_string(server.port());
  c.Send("GET /ws HTTP/1.1\r\nHost: " + origin + "\r\nOrigin: http://" + origin +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n");
  ASSERT_TRUE(c.WaitFor("101 Switching Protocols"));
  // This client reads (the game list, then the pings) but never answers.
  auto closed = c.TimeToClose(5s);
  EXPECT_GE(closed.count(), 0);
  EXPECT_LT(closed, 4s);
}

}  // namespace
}  // namespace tirn
