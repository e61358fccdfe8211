#pragma once
// A plain socket client for the hostile-client tests: it sends exactly the bytes it is given
// (broken WebSocket frames, half requests, floods), can come from any loopback address, can
// shrink its receive buffer, half-close, and watch for the server's end of the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace e2e {

// The resident memory of a process in kB (VmRSS), or -1.
inline long residentKB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class RawClient {
 public:
  RawClient() = default;
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // `from` picks the loopback address the client comes from; `receiveBuffer` > 0 shrinks
  // the socket's receive buffer (set before connecting so the window starts small).
  bool Connect(int port, const char* from = nullptr, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
      sockaddr_in src{};
      src.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &src.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }

  // Sends all of `bytes`, or as much as the server takes before the connection fails;
  // returns how much went.
  std::size_t Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }

  void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

  // Reads what arrives until `text` is among it at or after byte `from` of everything
  // received (true), or the connection ends or the time is up (false).
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (got_.find(text, from) == std::string::npos) {
      if (readSome(deadline) <= 0) return false;
    }
    return true;
  }

  // True when the server ends the connection (end of stream or reset) within the time;
  // whatever arrives meanwhile is kept.
  bool ClosedWithin(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int r = readSome(deadline);
      if (r < 0) return true;
      if (r == 0) return false;
    }
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  const std::string& Got() const { return got_; }

  // The WebSocket opening handshake on "/ws" with an allowed Origin; true on 101. What
  // follows the response's head stays in Got().
  bool HandshakeWebSocket(int port) {
    std::string host = "127.0.0.1:" + std::to_string(port);
    Send("GET /ws HTTP/1.1\r\nHost: " + host +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\nOrigin: http://" + host + "\r\n\r\n");
    if (!WaitFor("\r\n\r\n")) return false;
    bool upgraded = got_.rfind("HTTP/1.1 101", 0) == 0;
    got_.erase(0, got_.find("\r\n\r\n") + 4);
    return upgraded;
  }

 private:
  // 1: bytes arrived; 0: time is up; -1: the connection ended.
  int readSome(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    got_.append(buf, static_cast<std::size_t>(n));
    return 1;
  }

  int fd_ = -1;
  std::string got_;
};

// One WebSocket frame as a client would send it, or break it. `length` overrides the
// length the header claims (the payload sent is still `payload`); `masked` false leaves
// out the mask a client must use.
struct FrameShape {
  std::uint8_t opcode = 1;  // text
  bool fin = true;
  bool masked = true;
  std::uint64_t length = UINT64_MAX;  // UINT64_MAX: the payload's own length
};

inline std::string wsFrame(const std::string& payload, FrameShape shape = {}) {
  std::uint64_t len = shape.length == UINT64_MAX ? payload.size() : shape.length;
  std::string f;
  f.push_back(static_cast<char>((shape.fin ? 0x80 : 0) | shape.opcode));
  std::uint8_t maskBit = shape.masked ? 0x80 : 0;
  if (len < 126) {
    f.push_back(static_cast<char>(maskBit | len));
  } else if (len <= 0xffff) {
    f.push_back(static_cast<char>(maskBit | 126));
    f.push_back(static_cast<char>(len >> 8));
    f.push_back(static_cast<char>(len & 0xff));
  } else {
    f.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<char>((len >> shift) & 0xff));
  }
  const std::uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (shape.masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    f.push_back(shape.masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
  }
  return f;
}

}  // namespace e2e
