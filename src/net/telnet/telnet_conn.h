#pragma once
// A telnet player's connection once a game has it, and the byte source the game reads its
// keys from. The game runs on a thread of its own, which waits on the socket with poll; the
// connection holds each client to a type-ahead budget, an optional read deadline and a write
// deadline, and can be woken from other threads.
#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/live/recording.h"
#include "net/live/sockets.h"
#include "net/telnet/telnet.h"
#include "term/crlf_writer.h"
#include "term/keys.h"
#include "util/writer.h"

namespace tirn {

// Keys a client may type ahead of the game: when more than this many bytes are waiting on a
// connection as the game reads on, they are dropped (and logged once), so pasting a huge text
// costs the server no more than this many game turns.
inline constexpr std::size_t kTypeAheadBudget = 4096;
// The same budget over time: a connection may have this many bytes a second played once its
// first budget is spent, far above any typist's pace; a client that keeps pouring bytes in has
// the rest read and thrown away, so a long flood costs reads, not game turns.
inline constexpr std::size_t kTypeAheadPerSecond = 1024;

// How long one write to a player may wait for a client that stops reading before the
// connection is given up.
inline constexpr std::chrono::milliseconds kTelnetWriteDeadline{5000};

// One client socket with the two ways of writing to it the server needs: raw bytes (the
// option requests and the echo of the name prompt) and text whose "\n" become "\r\n".
// A failed write shuts the socket down, so a client that has gone or stopped reading ends
// the session at its next read instead of stalling every later write.
class TelnetConn final : public Writer {
 public:
  // Takes the socket out of Asio's hands: the session's own thread waits on it with poll,
  // and a descriptor left in the reactor would wake the pool on every key for nothing.
  TelnetConn(boost::asio::ip::tcp::socket s, std::string remote);
  ~TelnetConn() override;
  TelnetConn(const TelnetConn&) = delete;
  TelnetConn& operator=(const TelnetConn&) = delete;

  // Text through the line-ending converter.
  WriteResult Write(std::string_view bytes) override { return crlf_.Write(bytes); }
  Writer& Raw() { return raw_; }

  // Every byte sent from now on is also handed to `r` (null: none is).
  void RecordTo(std::shared_ptr<Recording> r) { recording_ = std::move(r); }

  // Wakes a blocked read and fails later writes; the descriptor closes with the last owner.
  void Shutdown();

  // For a server that is stopping: reads come to the end of the stream once the bytes
  // already sent are read, as if the player had hung up, while writes still reach him.
  void StopReading();
  bool Stopping() const { return stopping_; }

  // The realm gave the player's name to another game: the game ends as if the server were
  // stopping, and the player hears why.
  void LoseClaim() {
    claimLost_ = true;
    StopReading();
  }
  bool ClaimLost() const { return claimLost_; }

  // Reads later than `wait` from now fail with "i/o timeout"; ClearDeadline lifts the limit.
  void SetDeadline(std::chrono::milliseconds wait);
  void ClearDeadline() { deadline_ = 0; }
  bool TimedOut() const { return timedOut_; }

  // True when bytes (or the end of the stream) arrive within `wait`.
  bool WaitReadable(std::chrono::milliseconds wait);

  // Makes the read under way (or the next one) return telnet::kInterrupted once, from any
  // thread. Bytes from the client are handed out first.
  void Wake();

  // The telnet reader's raw read: waits for bytes, the deadline or a wake, and spends the
  // type-ahead budget.
  telnet::ReadResult ReadRaw(char* buf, std::size_t cap);

  // Throws away what waits on the socket beyond the type-ahead budget.
  void DropTypedAhead() { dropQueued(kTypeAheadBudget); }

 private:
  // Throws away what waits on the socket when it is more than `keep` bytes; false when the
  // client's end of the stream was among it.
  bool dropQueued(std::size_t keep);

  // The bytes this connection may have played now: the budget, spent by reads and given
  // back at kTypeAheadPerSecond.
  void refillAllowance();

  class RawFace final : public Writer {
   public:
    explicit RawFace(TelnetConn& c) : c_(c) {}
    WriteResult Write(std::string_view bytes) override;

   private:
    TelnetConn& c_;
  };

  std::string remote_;
  std::shared_ptr<Recording> recording_;
  bool droppedInput_ = false;
  double allowance_ = kTypeAheadBudget;
  std::int64_t refilledAt_;  // steady clock, milliseconds
  int fd_;
  SocketWriter sock_;
  RawFace raw_;
  CRLFWriter crlf_;
  std::atomic<std::int64_t> deadline_{0};  // steady clock, milliseconds; 0: none
  std::atomic<bool> timedOut_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> claimLost_{false};
  int wake_;  // an eventfd; -1 when none could be made (nothing then wakes a read)
};

// Keys for the session come out of the telnet reader, with commands already filtered.
// Waiting for each key starts the idle limit afresh: only keys count as activity, not the
// option traffic a client may send on its own. A wake reads as a redraw key.
class TelnetByteSource final : public ByteSource {
 public:
  // idleLimit: zero for none.
  TelnetByteSource(telnet::Reader& r, TelnetConn& conn, std::chrono::milliseconds idleLimit)
      : r_(r), conn_(conn), idleLimit_(idleLimit) {}
  long Read(char* buf, std::size_t cap) override;
  bool WaitReadable(std::chrono::milliseconds wait) override;

 private:
  telnet::Reader& r_;
  TelnetConn& conn_;
  std::chrono::milliseconds idleLimit_;
};

}  // namespace tirn
