// hiredis driven from an Asio event loop: the library says when it wants to read or write,
// and a wait on the connection's descriptor calls it back when it may. Every call on a
// context so attached must be made on that loop's thread.
#pragma once

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <functional>

#include <boost/asio/io_context.hpp>

namespace tirn {

// Hooks `ac` to `io`; the hooks go when hiredis frees the context.
void AttachRedisToAsio(boost::asio::io_context& io, redisAsyncContext* ac);

// A command's answer; a null reply means the connection went away first.
using RedisReplyFn = std::function<void(redisReply*)>;

// The callback to hand hiredis with a heap RedisReplyFn as its private data: calls it once
// and frees it.
void CallRedisReplyFn(redisAsyncContext* ac, void* reply, void* fn);

}  // namespace tirn
