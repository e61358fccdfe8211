#include "term/keys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tirn {

FdSource::FdSource(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd), terminal_(::isatty(fd) == 1) {}

long FdSource::Read(char* buf, std::size_t cap) {
  for (;;) {
    if (wakeFd_ >= 0 && cap > 0) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (p[1].revents & POLLIN) {
        // One read empties any burst of changes (and never blocks: it is readable).
        char drain[64];
        ssize_t ignored = ::read(wakeFd_, drain, sizeof drain);
        (void)ignored;
        buf[0] = static_cast<char>(kKeyRedraw);
        return 1;
      }
    }
    ssize_t n = ::read(fd_, buf, cap);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

void FdSource::DiscardArrived() {
  // Only a terminal has keys typed ahead; the rest of a pipe or file is the script of the
  // game and is kept.
  if (terminal_) ::tcflush(fd_, TCIFLUSH);
}

bool FdSource::WaitReadable(std::chrono::milliseconds wait) {
  // A pipe or file holds a script whose bytes count as typed together.
  if (!terminal_) return true;
  pollfd p{fd_, POLLIN, 0};
  int ms = static_cast<int>(std::min<long long>(wait.count(), INT_MAX));
  for (;;) {
    int ready = ::poll(&p, 1, ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // let the read report the failure
  }
}

long StringSource::Read(char* buf, std::size_t cap) {
  std::size_t n = std::min(cap, text_.size() - pos_);
  std::memcpy(buf, text_.data() + pos_, n);
  pos_ += n;
  return static_cast<long>(n);
}

bool KeyReader::fill() {
  if (done_) return false;
  long n = src_->Read(buf_, kBufferSize);
  if (n <= 0) {
    done_ = true;
    return false;
  }
  start_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

int KeyReader::ReadByte() {
  if (start_ == end_ && !fill()) return -1;
  return static_cast<unsigned char>(buf_[start_++]);
}

bool KeyReader::WaitByte(std::chrono::milliseconds wait) {
  if (start_ < end_ || done_) return true;
  return src_->WaitReadable(wait);
}

void KeyReader::DrainPending() {
  start_ = end_ = 0;
  if (!done_) src_->DiscardArrived();
}

char32_t ReadKey(KeyReader& in) {
  int b = in.ReadByte();
  if (b < 0) return 0;
  if (b != 27) return static_cast<char32_t>(b);
  if (!in.WaitByte(kEscWait) || in.ReadByte() != '[') return kKeyEsc;
  if (!in.WaitByte(kEscWait)) return kKeyEsc;
  switch (in.ReadByte()) {
    case 'A': return U'k';
    case 'B': return U'j';
    case 'C': return U'l';
    case 'D': return U'h';
    default: return kKeyEsc;
  }
}

}  // namespace tirn
