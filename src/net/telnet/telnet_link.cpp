#include "net/telnet/telnet_link.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "term/crlf_writer.h"
#include "util/metrics.h"

namespace tirn {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
constexpr const char* kTimeoutError = "i/o timeout";
}

TelnetLink::TelnetLink(tcp::socket socket, std::string remote)
    : remote_(std::move(remote)),
      strand_(socket.get_executor()),
      socket_(std::move(socket)),
      deadline_(strand_),
      reader_(std::make_shared<telnet::Reader>()) {}

asio::awaitable<telnet::ByteResult> TelnetLink::ReadByte() {
  for (;;) {
    int b = reader_->TryReadByte();
    if (b >= 0) co_return telnet::ByteResult{static_cast<std::uint8_t>(b), {}};
    // The end of the stream (or a failure) is final: later reads report it again at once.
    if (!readError_.empty()) co_return telnet::ByteResult{0, readError_};
    if (timedOut_) co_return telnet::ByteResult{0, kTimeoutError};
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(readBuf_), asio::as_tuple(asio::use_awaitable));
    if (timedOut_) {
      readError_ = kTimeoutError;
    } else if (ec == asio::error::eof) {
      readError_ = telnet::kEOF;
    } else if (ec) {
      readError_ = ec.message();
    } else {
      reader_->Feed(readBuf_, n);
    }
  }
}

asio::awaitable<bool> TelnetLink::WriteRaw(std::string bytes) {
  auto frame = std::make_shared<const std::string>(std::move(bytes));
  // The initiation is a named local, not a temporary inside the co_await expression: g++ 12
  // destroyed such a temporary (and the frame it held) twice when the coroutine resumed.
  auto initiate = [this, frame](auto handler) {
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    enqueue(frame, [h, ex = strand_](bool ok) {
      // Resumed through the strand, never from inside the call that queued the write.
      asio::post(ex, [h, ok] { (*h)(ok); });
    });
  };
  bool ok = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(initiate, asio::use_awaitable);
  co_return ok;
}

asio::awaitable<bool> TelnetLink::Write(std::string_view text) { co_return co_await WriteRaw(ToCRLF(text)); }

void TelnetLink::Send(Frame frame, Done done) {
  asio::dispatch(strand_, [self = shared_from_this(), frame = std::move(frame), done = std::move(done)] {
    if (self->framesStopped_) return done(false);
    self->enqueue(std::make_shared<const std::string>(ToCRLF(*frame)), done);
  });
}

void TelnetLink::enqueue(Frame bytes, Done done) {
  if (failed_) {
    done(false);
    return;
  }
  writes_.push_back({std::move(bytes), std::move(done)});
  if (!writing_) writeNext();
}

void TelnetLink::writeNext() {
  if (writes_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  const Frame& bytes = writes_.front().bytes;
  asio::async_write(socket_, asio::buffer(*bytes), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
    metrics::CountBytesSent(metrics::FrontEnd::Telnet, n);
    Pending done = std::move(self->writes_.front());
    self->writes_.pop_front();
    if (ec) {
      // A peer that is gone or stopped reading: fail everything behind this write too.
      self->failed_ = true;
      self->shutdownNow();
      std::deque<Pending> rest;
      rest.swap(self->writes_);
      self->writing_ = false;
      done.done(false);
      for (auto& p : rest) p.done(false);
      return;
    }
    done.done(true);
    self->writeNext();
  });
}

void TelnetLink::SetDeadline(std::chrono::milliseconds wait) {
  deadline_.expires_after(wait);
  deadline_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    if (ec) return;  // lifted or moved
    if (auto self = weak.lock()) {
      self->timedOut_ = true;
      boost::system::error_code ignored;
      self->socket_.cancel(ignored);
    }
  });
}

void TelnetLink::ClearDeadline() { deadline_.cancel(); }

void TelnetLink::Shutdown() {
  asio::dispatch(strand_, [self = shared_from_this()] { self->shutdownNow(); });
}

void TelnetLink::shutdownNow() {
  boost::system::error_code ignored;
  if (socket_.is_open()) socket_.shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> WatchUntilQuit(std::shared_ptr<TelnetLink> link, Hub& hub) {
  std::weak_ptr<TelnetLink> weak = link;
  Hub::Unsubscribe unsubscribe = hub.Subscribe(std::shared_ptr<FrameSink>(link), [weak] {
    if (auto l = weak.lock()) l->Shutdown();
  });
  // Telnet commands are filtered out first: a client's answers to the option requests
  // (IAC WILL SUPPRESS-GO-AHEAD ends in byte 3) and its window size reports are not keys.
  for (;;) {
    telnet::ByteResult b = co_await link->ReadByte();
    if (!b.ok()) break;
    if (b.byte == 'q' || b.byte == 'Q' || b.byte == 3) {
      unsubscribe();
      link->StopFrames();
      co_await link->Write("\r\nStopped watching. Goodbye.\r\n");
      break;
    }
  }
  unsubscribe();
}

}  // namespace tirn
