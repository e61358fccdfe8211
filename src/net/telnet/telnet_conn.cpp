#include "net/telnet/telnet_conn.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "util/logger.h"

namespace tirn {

namespace {

constexpr const char* kTimeoutError = "i/o timeout";

std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The socket's descriptor, taken out of Asio's reactor; -1 when it cannot be (the first read
// then fails and the session ends).
int releaseSocket(boost::asio::ip::tcp::socket& s) {
  boost::system::error_code ec;
  return s.release(ec);
}

}  // namespace

TelnetConn::TelnetConn(boost::asio::ip::tcp::socket s, std::string remote)
    : remote_(std::move(remote)), refilledAt_(nowMillis()), fd_(releaseSocket(s)), sock_(fd_, kTelnetWriteDeadline),
      raw_(*this), crlf_(raw_), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TelnetConn::~TelnetConn() {
  if (wake_ >= 0) ::close(wake_);
  if (fd_ >= 0) ::close(fd_);
}

void TelnetConn::Shutdown() { ::shutdown(fd_, SHUT_RDWR); }

void TelnetConn::StopReading() {
  stopping_ = true;
  ::shutdown(fd_, SHUT_RD);
}

void TelnetConn::SetDeadline(std::chrono::milliseconds wait) { deadline_ = nowMillis() + wait.count(); }

bool TelnetConn::WaitReadable(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(wait.count(), INT_MAX)));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // the read reports it
  }
}

void TelnetConn::Wake() {
  if (wake_ < 0) return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

telnet::ReadResult TelnetConn::ReadRaw(char* buf, std::size_t cap) {
  for (;;) {
    int timeout = -1;
    if (std::int64_t dl = deadline_.load(); dl != 0) {
      std::int64_t left = dl - nowMillis();
      if (left <= 0) {
        timedOut_ = true;
        return {0, kTimeoutError};
      }
      timeout = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int ready = ::poll(p, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {0, std::strerror(errno)};
    }
    if (ready == 0) continue;  // the deadline check above reports it
    if (p[0].revents == 0) {
      std::uint64_t count = 0;
      if (::read(wake_, &count, sizeof count) > 0) return {0, telnet::kInterrupted};
      continue;
    }
    refillAllowance();
    if (allowance_ < 1) {
      // Over budget: whatever waits now is dropped, and the next wait is for more bytes.
      if (!dropQueued(0)) return {0, telnet::kEOF};
      continue;
    }
    const std::size_t room = std::min(cap, static_cast<std::size_t>(allowance_));
    ssize_t n = ::recv(fd_, buf, room, 0);
    if (n > 0) {
      allowance_ -= static_cast<double>(n);
      // A read that filled its room may have left more waiting, and beyond the budget that
      // is typed too far ahead. A shorter read took all there was, so a key read alone costs
      // no further call. (An end of the stream among what is dropped is met again by the
      // next read.)
      if (static_cast<std::size_t>(n) == room) dropQueued(kTypeAheadBudget);
      return {static_cast<std::size_t>(n), {}};
    }
    if (n == 0) return {0, telnet::kEOF};
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return {0, std::strerror(errno)};
  }
}

bool TelnetConn::dropQueued(std::size_t keep) {
  int queued = 0;
  if (::ioctl(fd_, FIONREAD, &queued) != 0 || static_cast<std::size_t>(queued) <= keep) return true;
  char scratch[16384];
  std::size_t dropped = 0;
  bool open = true;
  for (;;) {
    ssize_t n = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n == 0) open = false;
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
  if (dropped > 0 && !droppedInput_) LogF("%s typed too far ahead: %zu bytes of input dropped", remote_.c_str(), dropped);
  droppedInput_ = droppedInput_ || dropped > 0;
  return open;
}

void TelnetConn::refillAllowance() {
  std::int64_t now = nowMillis();
  allowance_ = std::min(static_cast<double>(kTypeAheadBudget),
                        allowance_ + static_cast<double>(now - refilledAt_) * kTypeAheadPerSecond / 1000.0);
  refilledAt_ = now;
}

WriteResult TelnetConn::RawFace::Write(std::string_view bytes) {
  if (c_.recording_) c_.recording_->Add(bytes);
  WriteResult r = c_.sock_.Write(bytes);
  if (!r.ok()) c_.Shutdown();
  return r;
}

long TelnetByteSource::Read(char* buf, std::size_t cap) {
  if (idleLimit_.count() > 0) conn_.SetDeadline(idleLimit_);
  telnet::ReadResult res = r_.Read(buf, cap);
  if (res.error == telnet::kInterrupted && cap > 0) {
    // Woken for the session: it reads the wake as a redraw key.
    buf[0] = static_cast<char>(kKeyRedraw);
    return 1;
  }
  if (!res.ok()) return res.error == telnet::kEOF ? 0 : -1;
  return static_cast<long>(res.count);
}

bool TelnetByteSource::WaitReadable(std::chrono::milliseconds wait) {
  return r_.Buffered() || conn_.WaitReadable(wait);
}

}  // namespace tirn
