#pragma once
// A plain TCP client for the telnet server tests: it sends bytes as they are and keeps
// everything received, telnet commands included.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace e2e {

using namespace std::chrono_literals;

class TelnetClient {
 public:
  ~TelnetClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Retries for up to 5 s while the server starts. `from` picks the loopback address the
  // client comes from (127.0.0.1 when null).
  bool Connect(int port, const char* from = nullptr) {
    for (int i = 0; i < 500; ++i) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (from) {
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src);
      }
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return true;
      }
      ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void Send(const std::string& s) { ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Reads until `text` has arrived at or after byte `from` of everything received (true)
  // or the stream ends or stalls for 10 s (false).
  bool WaitFor(const std::string& text, std::size_t from = 0) {
    while (got_.find(text, from) == std::string::npos) {
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      got_.append(tmp, static_cast<std::size_t>(n));
    }
    return true;
  }
  // True when the server closed the connection.
  bool WaitForClose() {
    for (;;) {
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      got_.append(tmp, static_cast<std::size_t>(n));
    }
  }
  const std::string& Got() const { return got_; }

 private:
  int fd_ = -1;
  std::string got_;
};

}  // namespace e2e
