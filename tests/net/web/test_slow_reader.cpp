// An answer must keep a least pace: a reader that takes it a few bytes at a time is cut off,
// one that reads normally gets all of it. On an in-process server whose pace rule is scaled
// down (a short window and a high rate) so that the test takes seconds, not minutes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "net/net_test_util.h"
#include "net/web/web_server.h"

namespace tirn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// A download of 16 MiB: more than the kernel's socket buffers take (up to 4 MiB for the
// sender), so that the server's writing has to wait on the reader.
const std::string kBigFile = "/downloads/big.bin";
constexpr std::size_t kBigFileBytes = 16u << 20;

class PacedServer {
 public:
  explicit PacedServer(WebLimits limits) : acceptor_(io_) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen();
    std::filesystem::create_directories(dir_.file("dist"));
    std::ofstream(dir_.file("dist/big.bin"), std::ios::binary) << std::string(kBigFileBytes, 'x');
    WebServerConfig cfg;
    cfg.downloadsDir = dir_.file("dist");
    cfg.saveDir = dir_.file("saves");
    cfg.demoBot = false;
    cfg.ioThreads = 2;
    cfg.workThreads = 2;
    cfg.limits = limits;
    server_ = std::make_unique<WebServer>(cfg);
    EXPECT_EQ(server_->Start(acceptor_), "");
    port_ = server_->LocalEndpoint().port();
  }
  ~PacedServer() { server_->Stop(); }
  unsigned short port() const { return port_; }

 private:
  testing::TempDir dir_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::unique_ptr<WebServer> server_;
  unsigned short port_ = 0;
};

// Connects (with a small receive buffer when `smallBuffer`, so that the server's writes soon
// wait on this reader), asks for the file, then reads `chunk` bytes every `pause` (0: as fast as it comes) until
// the server closes or `limit` passes. Returns the bytes read and whether the server closed.
struct ReadResult {
  std::string got;
  bool closed = false;
  std::chrono::milliseconds took{};
};

ReadResult readPaced(unsigned short port, bool smallBuffer, std::size_t chunk, std::chrono::milliseconds pause,
                     std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  if (smallBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string req = "GET " + kBigFile + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  ReadResult r;
  auto start = std::chrono::steady_clock::now();
  std::string buf(chunk, '\0');
  while (std::chrono::steady_clock::now() - start < limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    r.got.append(buf.data(), static_cast<std::size_t>(n));
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ::close(fd);
  return r;
}

std::size_t contentLength(const std::string& response) {
  std::size_t at = response.find("Content-Length: ");
  return at == std::string::npos ? 0 : std::stoul(response.substr(at + 16));
}

TEST(WebServerPace, AReaderBelowTheLeastPaceIsCutOffAndANormalOneGetsTheWholeAnswer) {
  WebLimits lim;
  lim.sendWindow = 1s;
  lim.minSendBytesPerSecond = 100 * 1024;
  PacedServer server(lim);

  // About 10 KB/s: far below the pace, though never quite still.
  ReadResult slow = readPaced(server.port(), true, 1024, 100ms, 20s);
  EXPECT_TRUE(slow.closed) << "still open after " << slow.took.count() << " ms";
  std::size_t whole = contentLength(slow.got);
  ASSERT_EQ(whole, kBigFileBytes) << slow.got.substr(0, 300);
  std::size_t headEnd = slow.got.find("\r\n\r\n") + 4;
  EXPECT_LT(slow.got.size() - headEnd, whole) << "the slow reader got the whole answer";
  EXPECT_LT(slow.took, 10s);

  ReadResult fast = readPaced(server.port(), false, 65536, 0ms, 20s);
  EXPECT_TRUE(fast.closed);  // Connection: close, after the whole answer
  ASSERT_EQ(fast.got.rfind("HTTP/1.1 200", 0), 0u) << fast.got.substr(0, 300);
  EXPECT_EQ(fast.got.size() - (fast.got.find("\r\n\r\n") + 4), contentLength(fast.got));
}

}  // namespace
}  // namespace tirn
