#pragma once
// A telnet connection served on the asynchronous pool: its reads are coroutine steps
// (co_await ReadByte()), its writes go out in order through one queue, and it is also the
// FrameSink a hub sends a watcher's frames through. Every operation runs on the socket's
// strand, so a link needs no thread and no lock of its own.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "net/live/hub.h"
#include "net/telnet/telnet.h"

namespace tirn {

class TelnetLink final : public FrameSink, public std::enable_shared_from_this<TelnetLink> {
 public:
  // The socket's executor must be a strand (of AsyncIO for servers).
  TelnetLink(boost::asio::ip::tcp::socket socket, std::string remote);

  const std::string& remote() const { return remote_; }
  // The strand every operation of the link runs on; coroutines of the link start here.
  const boost::asio::any_io_executor& executor() const { return strand_; }

  // The next key, with telnet commands filtered out; errors as telnet::Reader gives them,
  // "i/o timeout" once the deadline has passed.
  boost::asio::awaitable<telnet::ByteResult> ReadByte();

  // Queue bytes as they are (WriteRaw) or with "\r\n" line ends (Write) and wait until
  // they are out; false when the connection failed.
  boost::asio::awaitable<bool> WriteRaw(std::string bytes);
  boost::asio::awaitable<bool> Write(std::string_view text);

  // A watcher's frame, with "\r\n" line ends. Thread-safe.
  void Send(Frame frame, Done done) override;
  // Later frames are refused (done(false)), so nothing follows the link's own last words.
  void StopFrames() { framesStopped_ = true; }

  // Reads after `wait` fail with "i/o timeout"; ClearDeadline lifts the limit. On the strand.
  void SetDeadline(std::chrono::milliseconds wait);
  void ClearDeadline();
  bool TimedOut() const { return timedOut_; }

  // Ends the connection both ways: a waiting read and queued writes fail. Thread-safe.
  void Shutdown();

  // For handing the connection to code that reads and writes it directly: the socket and
  // the reader, holding whatever was received but not yet read. Nothing may be queued.
  boost::asio::ip::tcp::socket TakeSocket() { return std::move(socket_); }
  std::shared_ptr<telnet::Reader> reader() const { return reader_; }

 private:
  struct Pending {
    Frame bytes;
    Done done;
  };
  void enqueue(Frame bytes, Done done);
  void writeNext();
  void shutdownNow();

  std::string remote_;
  boost::asio::any_io_executor strand_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer deadline_;
  std::shared_ptr<telnet::Reader> reader_;
  char readBuf_[1024];
  std::string readError_;  // how the stream ended, once it has
  std::deque<Pending> writes_;
  bool writing_ = false;
  bool failed_ = false;
  bool timedOut_ = false;
  bool framesStopped_ = false;
};

// Streams the hub's text frames to the link until the client presses q, Q or Ctrl-C (and
// is told goodbye) or the connection ends; a watcher the hub drops is hung up on.
boost::asio::awaitable<void> WatchUntilQuit(std::shared_ptr<TelnetLink> link, Hub& hub);

}  // namespace tirn
