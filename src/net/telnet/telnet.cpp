#include "net/telnet/telnet.h"

namespace tirn::telnet {

std::string Negotiate(Writer& sink) {
  static constexpr char kRequest[] = {
      char(IAC), char(WILL), char(OptEcho),             //
      char(IAC), char(WILL), char(OptSuppressGoAhead),  //
      char(IAC), char(DO),   char(OptSuppressGoAhead),  //
      char(IAC), char(DO),   char(OptNAWS)};
  return sink.Write(std::string_view(kRequest, sizeof kRequest)).error;
}

Reader::Reader(RawRead raw, std::size_t bufferSize)
    : raw_(std::move(raw)), buf_(bufferSize == 0 ? 1 : bufferSize) {}

ByteResult Reader::rawByte() {
  if (pos_ == len_) {
    ReadResult r = raw_(buf_.data(), buf_.size());
    if (!r.ok()) return {0, r.error};
    if (r.count == 0) return {0, kEOF};  // a source must not report success with no data
    pos_ = 0;
    len_ = r.count;
  }
  return {static_cast<std::uint8_t>(buf_[pos_++]), {}};
}

ByteResult Reader::ReadByte() {
  if (pushback >= 0) {
    auto b = static_cast<std::uint8_t>(pushback);
    pushback = -1;
    return {b, {}};
  }
  for (;;) {
    ByteResult b = rawByte();
    if (!b.ok() || b.byte != IAC) return b;
    ByteResult cmd = rawByte();
    if (!cmd.ok()) return cmd;
    switch (cmd.byte) {
      case SB: {
        bool resized = false;
        std::string err = readSubnegotiation(resized);
        if (!err.empty()) return {0, err};
        if (resized && resizeByte >= 0 && resizeByte <= 255) return {static_cast<std::uint8_t>(resizeByte), {}};
        break;
      }
      case WILL:
      case WONT:
      case DO:
      case DONT: {
        ByteResult opt = rawByte();
        if (!opt.ok()) return opt;
        break;
      }
      case IAC:
        return {IAC, {}};
      default:
        break;  // NOP, GA and the other bare commands carry nothing for the game
    }
  }
}

std::string Reader::readSubnegotiation(bool& resized) {
  // Only the first five bytes mean anything (a window size); a client that never sends
  // IAC SE must not make the payload grow without bound, so the rest is read and dropped.
  constexpr std::size_t kKeep = 64;
  std::vector<std::uint8_t> payload;
  auto add = [&](std::uint8_t b) {
    if (payload.size() < kKeep) payload.push_back(b);
  };
  for (;;) {
    ByteResult b = rawByte();
    if (!b.ok()) return b.error;
    if (b.byte != IAC) {
      add(b.byte);
      continue;
    }
    ByteResult next = rawByte();
    if (!next.ok()) return next.error;
    if (next.byte != SE) {
      add(next.byte);  // IAC IAC is an escaped 255
      continue;
    }
    break;
  }
  if (payload.size() > 4 && payload[0] == OptNAWS) {
    std::int64_t w = (std::int64_t(payload[1]) << 8) | payload[2];
    std::int64_t h = (std::int64_t(payload[3]) << 8) | payload[4];
    resized = !haveWin_ || w != winW_ || h != winH_;
    winW_ = w;
    winH_ = h;
    haveWin_ = true;
  }
  return {};
}

ReadResult Reader::Read(char* buf, std::size_t cap) {
  if (cap == 0) return {0, {}};
  ByteResult b = ReadByte();
  if (!b.ok()) return {0, b.error};
  buf[0] = static_cast<char>(b.byte);
  return {1, {}};
}

WindowSizeResult Reader::WindowSize() const { return {winW_.load(), winH_.load(), haveWin_.load()}; }

}  // namespace tirn::telnet
