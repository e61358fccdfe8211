#include "net/live/async_pool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <algorithm>
#include <thread>

#include "util/logger.h"
#include "util/thread_name.h"

namespace tirn {

namespace {

struct Pool {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::size_t threads = 0;

  Pool() {
    threads = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < threads; ++i) {
      std::thread([this] {
        NameThisThread("async-pool");
        for (;;) {
          try {
            io.run();
            return;
          } catch (const std::exception& e) {
            // A task that threw must not take the pool down with it.
            LogF("async pool: a task failed: %s", e.what());
          }
        }
      }).detach();
    }
  }
};

Pool& pool() {
  // Never destroyed: detached pool threads may still be running at exit.
  static Pool* p = new Pool();
  return *p;
}

}  // namespace

boost::asio::io_context& AsyncIO() { return pool().io; }

std::size_t AsyncThreads() { return pool().threads; }

}  // namespace tirn
