#pragma once
// Marks a completion handler as the continuation of the handler that starts its operation.
//
// An operation that completes at once (a send the socket takes whole, a read of bytes that
// were already waiting) hands its handler to the event loop. A handler that is not marked
// goes to the queue all threads share, and the loop wakes another thread to run it, which
// on a busy server is a futex or an epoll_ctl call and a thread switch per message. A marked
// one waits on the starting thread and runs there after the current handler, as `defer`
// would place it. Only start operations with it from a handler on one of the loop's threads;
// elsewhere the mark changes nothing.
#include <type_traits>
#include <utility>

namespace tirn::web {

template <class Handler>
struct Continuation {
  Handler handler;

  template <class... Args>
  void operator()(Args&&... args) {
    handler(std::forward<Args>(args)...);
  }

  friend bool asio_handler_is_continuation(Continuation*) { return true; }
};

template <class Handler>
Continuation<std::decay_t<Handler>> AsContinuation(Handler&& handler) {
  return {std::forward<Handler>(handler)};
}

}  // namespace tirn::web
