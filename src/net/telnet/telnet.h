#pragma once
// Telnet option handling for game and spectator connections: ask the client for
// character-at-a-time input with server echo and for its window size, then filter the
// client's byte stream so that callers see plain keystrokes. Requests the client makes on
// its own are read and dropped, never answered.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/writer.h"

namespace tirn::telnet {

inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;
inline constexpr std::uint8_t OptEcho = 1;
inline constexpr std::uint8_t OptSuppressGoAhead = 3;
inline constexpr std::uint8_t OptNAWS = 31;

// The error text of a stream that ended cleanly.
inline constexpr const char* kEOF = "EOF";
// The error text of a read the connection gave up on so that its caller can do something
// else first (another thread woke it); the stream goes on, and so does a half-read command.
inline constexpr const char* kInterrupted = "interrupted";

struct ReadResult {
  std::size_t count = 0;
  std::string error;  // empty on success; kEOF at end of stream
  bool ok() const { return error.empty(); }
};

struct ByteResult {
  std::uint8_t byte = 0;
  std::string error;
  bool ok() const { return error.empty(); }
};

// The raw connection: fills up to cap bytes, blocking until at least one byte is there;
// returns a count of at least 1, or an error (kEOF when the peer closed).
using RawRead = std::function<ReadResult(char* buf, std::size_t cap)>;

// Sends the opening option requests (will echo, will and do suppress-go-ahead, do window
// size) as one write of 12 bytes. Returns the write's error, empty on success.
std::string Negotiate(Writer& sink);
// Those 12 bytes.
std::string NegotiationBytes();

struct WindowSizeResult {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool known = false;
};

// The client's byte stream with telnet commands filtered out. It is fed either by pulling
// from a raw connection (ReadByte blocks on it) or by pushing bytes in as they arrive
// (Feed, then TryReadByte until it has nothing); a command split across two arrivals is
// carried over.
class Reader {
 public:
  explicit Reader(RawRead raw = {}, std::size_t bufferSize = 4096);

  // The next data byte, with telnet commands and subnegotiations consumed. Errors of the
  // connection (end of stream included) come back unchanged; a half-read command is lost.
  ByteResult ReadByte();

  // Hands received bytes to the reader, for TryReadByte (or ReadByte) to take.
  void Feed(const char* data, std::size_t n);

  // The next data byte among the bytes already received, or -1 when they hold none yet.
  int TryReadByte();

  // The connection ReadByte pulls from once the received bytes are used up.
  void SetRawRead(RawRead raw) { raw_ = std::move(raw); }

  // Exactly one byte through ReadByte (count 1), or count 0 without reading when cap is 0.
  ReadResult Read(char* buf, std::size_t cap);

  // The last window size the client reported. Safe to call from any thread.
  WindowSizeResult WindowSize() const;

  // True when the next ReadByte starts on bytes already received (a pushback or buffered
  // input), so it needs no read from the connection to begin.
  bool Buffered() const { return pushback >= 0 || pos_ < len_; }

  // A byte handed back by the caller (returned by the next ReadByte), or -1 for none.
  int pushback = -1;

  // When 0..255: a window size report that changes the known size is handed on as this data
  // byte, so a caller blocked waiting for keys wakes up to redraw. -1 (the default): window
  // size reports yield no data.
  int resizeByte = -1;

 private:
  // Where the parser stands between two bytes of the stream.
  enum class State { Data, Command, Option, Sub, SubCommand };

  // Takes one received byte; returns the data byte it completes, or -1.
  int consume(std::uint8_t b);
  // A finished subnegotiation; returns whether it changed the known window size.
  bool endSubnegotiation();

  RawRead raw_;
  std::size_t bufferSize_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  State state_ = State::Data;
  std::vector<std::uint8_t> payload_;  // of the subnegotiation being read
  std::atomic<std::int64_t> winW_{0};
  std::atomic<std::int64_t> winH_{0};
  std::atomic<bool> haveWin_{false};
};

}  // namespace tirn::telnet
