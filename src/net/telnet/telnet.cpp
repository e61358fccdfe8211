/*
 * Turns a client's raw telnet stream into plain data bytes. Bytes enter buf_ through Feed or
 * through ReadByte's pull from raw_, and TryReadByte passes them one by one to consume, a state
 * machine that returns a data byte or -1. Its state and payload outlive each call, so a command
 * may be split across arrivals.
 */
#include "net/telnet/telnet.h"

#include <algorithm>

namespace tirn::telnet {

std::string NegotiationBytes() {
  static constexpr char kRequest[] = {
      char(IAC), char(WILL), char(OptEcho),             //
      char(IAC), char(WILL), char(OptSuppressGoAhead),  //
      char(IAC), char(DO),   char(OptSuppressGoAhead),  //
      char(IAC), char(DO),   char(OptNAWS)};
  // The length is passed because the array has no terminating zero.
  return std::string(kRequest, sizeof kRequest);
}

std::string Negotiate(Writer& sink) { return sink.Write(NegotiationBytes()).error; }

Reader::Reader(RawRead raw, std::size_t bufferSize)
    : raw_(std::move(raw)), bufferSize_(bufferSize == 0 ? 1 : bufferSize), buf_(bufferSize_) {}

void Reader::Feed(const char* data, std::size_t n) {
  // The buffer restarts at the front once all of it is taken; until then new bytes go behind the
  // unread ones.
  if (pos_ == len_) pos_ = len_ = 0;
  if (buf_.size() < len_ + n) buf_.resize(std::max(buf_.size(), len_ + n));
  std::copy(data, data + n, buf_.begin() + static_cast<std::ptrdiff_t>(len_));
  len_ += n;
}

int Reader::TryReadByte() {
  // A pushed-back byte skips consume, so even 255 comes back as data.
  if (pushback >= 0) {
    int b = pushback;
    pushback = -1;
    return b;
  }
  while (pos_ < len_) {
    int data = consume(static_cast<std::uint8_t>(buf_[pos_++]));
    if (data >= 0) return data;
  }
  return -1;
}

int Reader::consume(std::uint8_t b) {
  // Only the first bytes of a subnegotiation mean anything (a window size); a client that
  // never sends IAC SE must not make the payload grow without bound.
  constexpr std::size_t kKeep = 64;
  switch (state_) {
    case State::Data:
      if (b != IAC) return b;
      state_ = State::Command;
      return -1;
    case State::Command:
      // Set first, so a bare command or an escaped IAC ends here; SB and the option verbs override
      // it.
      state_ = State::Data;
      switch (b) {
        case SB:
          payload_.clear();
          state_ = State::Sub;
          return -1;
        case WILL:
        case WONT:
        case DO:
        case DONT:
          state_ = State::Option;
          return -1;
        case IAC:
          return IAC;
        default:
          return -1;  // NOP, GA and the other bare commands carry nothing for the game
      }
    case State::Option:
      state_ = State::Data;
      return -1;
    case State::Sub:
      if (b == IAC) {
        state_ = State::SubCommand;
      } else if (payload_.size() < kKeep) {
        payload_.push_back(b);
      }
      return -1;
    case State::SubCommand:
      if (b != SE) {
        // IAC IAC is an escaped 255
        if (payload_.size() < kKeep) payload_.push_back(b);
        state_ = State::Sub;
        return -1;
      }
      state_ = State::Data;
      // The first report counts as a change: with resizeByte 12, a report of 80 by 24 yields 12,
      // and the same report again yields nothing.
      if (endSubnegotiation() && resizeByte >= 0 && resizeByte <= 255) return resizeByte;
      return -1;
  }
  return -1;
}

bool Reader::endSubnegotiation() {
  // Needs the option byte and two big-endian 16-bit numbers: 31, 0, 80, 1, 4 gives width 80 and
  // height 260. Anything shorter leaves the known size alone.
  if (payload_.size() <= 4 || payload_[0] != OptNAWS) return false;
  std::int64_t w = (std::int64_t(payload_[1]) << 8) | payload_[2];
  std::int64_t h = (std::int64_t(payload_[3]) << 8) | payload_[4];
  bool resized = !haveWin_ || w != winW_ || h != winH_;
  winW_ = w;
  winH_ = h;
  haveWin_ = true;
  return resized;
}

ByteResult Reader::ReadByte() {
  for (;;) {
    int b = TryReadByte();
    if (b >= 0) return {static_cast<std::uint8_t>(b), {}};
    if (!raw_) return {0, kEOF};
    if (buf_.size() < bufferSize_) buf_.resize(bufferSize_);
    // Everything buffered has been used by now, so the read may overwrite buf_ from its start.
    ReadResult r = raw_(buf_.data(), bufferSize_);
    // A source must not report success with no data.
    if (r.ok() && r.count == 0) r.error = kEOF;
    if (!r.ok()) {
      // After an interruption the state must stay, or the rest of a split command would come out
      // as keys.
      if (r.error != kInterrupted) state_ = State::Data;  // a half-read command is lost
      return {0, r.error};
    }
    pos_ = 0;
    len_ = r.count;
  }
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
