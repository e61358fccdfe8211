#include "term/keys.h"

#include <cerrno>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace tirn {

long FdSource::Read(char* buf, std::size_t cap) {
  for (;;) {
    ssize_t n = ::read(fd_, buf, cap);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

void FdSource::DiscardArrived() {
  // Only a terminal has keys typed ahead; the rest of a pipe or file is the script of the
  // game and is kept.
  if (::isatty(fd_)) ::tcflush(fd_, TCIFLUSH);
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

void KeyReader::DrainPending() {
  start_ = end_ = 0;
  if (!done_) src_->DiscardArrived();
}

char32_t ReadKey(KeyReader& in) {
  int b = in.ReadByte();
  if (b < 0) return 0;
  if (b != 27) return static_cast<char32_t>(b);
  if (in.ReadByte() != '[') return kKeyEsc;
  switch (in.ReadByte()) {
    case 'A': return U'k';
    case 'B': return U'j';
    case 'C': return U'l';
    case 'D': return U'h';
    default: return kKeyEsc;
  }
}

}  // namespace tirn
