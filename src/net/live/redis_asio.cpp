/*
 * Runs a hiredis asynchronous connection on an Asio loop by turning its requests to read or write
 * into one-shot waits on the descriptor. AttachRedisToAsio fills the context's ev hooks; these set
 * the want flags in a shared EventHooks and start a wait, whose handler calls hiredis and waits
 * again while that is still wanted. The cleanup hook cuts the link to the context, and pending
 * handlers keep the EventHooks alive until they have run.
 */
#include "net/live/redis_asio.h"

#include <memory>

#include <boost/asio/posix/stream_descriptor.hpp>

namespace tirn {

namespace asio = boost::asio;

namespace {

struct EventHooks : std::enable_shared_from_this<EventHooks> {
  EventHooks(asio::io_context& io, redisAsyncContext* c) : sd(io), ac(c) {}
  asio::posix::stream_descriptor sd;
  redisAsyncContext* ac;  // null once hiredis has let the context go
  bool wantRead = false, wantWrite = false, readWaiting = false, writeWaiting = false;

  void armRead() {
    // At most one wait per direction: hiredis may ask again while one is pending, and a second
    // would call it twice for one event.
    if (!ac || !wantRead || readWaiting) return;
    readWaiting = true;
    sd.async_wait(asio::posix::descriptor_base::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
      self->readWaiting = false;
      // A handler already queued when cleanup cancels the waits can still arrive without an error,
      // so ac is tested as well.
      if (ec || !self->ac) return;
      redisAsyncHandleRead(self->ac);  // may end the context (cleanup below)
      self->armRead();
    });
  }
  void armWrite() {
    if (!ac || !wantWrite || writeWaiting) return;
    writeWaiting = true;
    sd.async_wait(asio::posix::descriptor_base::wait_write, [self = shared_from_this()](boost::system::error_code ec) {
      self->writeWaiting = false;
      if (ec || !self->ac) return;
      redisAsyncHandleWrite(self->ac);
      self->armWrite();
    });
  }
};

// ev.data holds a heap copy of the owning pointer; cleanup drops it.
EventHooks& hooks(void* data) { return **static_cast<std::shared_ptr<EventHooks>*>(data); }

}  // namespace

void AttachRedisToAsio(asio::io_context& io, redisAsyncContext* ac) {
  auto h = std::make_shared<EventHooks>(io, ac);
  boost::system::error_code ec;
  h->sd.assign(ac->c.fd, ec);
  ac->ev.data = new std::shared_ptr<EventHooks>(h);
  ac->ev.addRead = [](void* d) {
    hooks(d).wantRead = true;
    hooks(d).armRead();
  };
  // Only keeps a new wait from starting; one already pending is left alone.
  ac->ev.delRead = [](void* d) { hooks(d).wantRead = false; };
  ac->ev.addWrite = [](void* d) {
    hooks(d).wantWrite = true;
    hooks(d).armWrite();
  };
  ac->ev.delWrite = [](void* d) { hooks(d).wantWrite = false; };
  ac->ev.cleanup = [](void* d) {
    auto* owner = static_cast<std::shared_ptr<EventHooks>*>(d);
    EventHooks& h = **owner;
    h.ac = nullptr;
    // hiredis closes the descriptor itself: the waits are cancelled, the descriptor kept.
    boost::system::error_code ignored;
    h.sd.cancel(ignored);
    h.sd.release();
    delete owner;
  };
}

void CallRedisReplyFn(redisAsyncContext*, void* reply, void* fn) {
  // Owned before the call, so the function is freed even if it is empty or throws.
  std::unique_ptr<RedisReplyFn> owned(static_cast<RedisReplyFn*>(fn));
  if (*owned) (*owned)(static_cast<redisReply*>(reply));
}

}  // namespace tirn
