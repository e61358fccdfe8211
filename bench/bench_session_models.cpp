// What a playing connection's waiting costs per key, in the two ways a server can wait: a
// thread of its own per connection that blocks in poll (the telnet server's way), or a C++20
// coroutine per connection on a pool of one or two threads, where a key read is a co_await
// on the reactor. Both serve the same sessions over Unix socket pairs; each session answers a key
// byte with a 300-byte frame and does no other work, so the figures are the waiting and
// waking alone. Keys go out one at a time, each after the last answer, as keys of players
// far apart in time do, or in bursts of one key to every session, as on a busy server.
// Reports the server side's CPU per key (the whole process's, less the driving thread's).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace tirn {
namespace {

namespace asio = boost::asio;

constexpr int kSessions = 200;
constexpr int kKeysPerSession = 20;
const std::string kFrame(300, 'x');

double cpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The client ends of the sessions: sends each key and waits for its whole answer.
struct Driver {
  std::vector<int> fds;
  bool KeyAndAnswer(int fd) {
    char key = 'h';
    return ::send(fd, &key, 1, MSG_NOSIGNAL) == 1 && Answer(fd);
  }
  bool Answer(int fd) {
    std::size_t got = 0;
    char buf[512];
    while (got < kFrame.size()) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Every session's keys, one at a time or (`burst`) a key to every session before reading
  // the answers; the server's CPU per key in microseconds.
  double Run(benchmark::State& state, bool burst) {
    const double all0 = cpuSeconds(RUSAGE_SELF), mine0 = cpuSeconds(RUSAGE_THREAD);
    for (int round = 0; round < kKeysPerSession; ++round) {
      bool ok = true;
      if (burst) {
        char key = 'h';
        for (int fd : fds) ok = ok && ::send(fd, &key, 1, MSG_NOSIGNAL) == 1;
        for (int fd : fds) ok = ok && Answer(fd);
      } else {
        for (int fd : fds) ok = ok && KeyAndAnswer(fd);
      }
      if (!ok) {
        state.SkipWithError("a session did not answer");
        return 0;
      }
    }
    const double server = (cpuSeconds(RUSAGE_SELF) - all0) - (cpuSeconds(RUSAGE_THREAD) - mine0);
    return server * 1e6 / (kSessions * kKeysPerSession);
  }
};

void BM_SessionPerThread(benchmark::State& state) {
  double perKey = 0;
  for (auto _ : state) {
    Driver driver;
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
      }
      driver.fds.push_back(sv[0]);
      threads.emplace_back([fd = sv[1]] {
        char key;
        for (;;) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, -1) < 0) continue;
          if (::recv(fd, &key, 1, 0) <= 0) break;
          if (::send(fd, kFrame.data(), kFrame.size(), MSG_NOSIGNAL) < 0) break;
        }
        ::close(fd);
      });
    }
    perKey = driver.Run(state, state.range(0) == 1);
    for (int fd : driver.fds) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : threads) t.join();
    for (int fd : driver.fds) ::close(fd);
  }
  state.counters["server_cpu_per_key_us"] = perKey;
}
// Argument: 1 when keys come in bursts.
BENCHMARK(BM_SessionPerThread)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

asio::awaitable<void> serveSession(asio::local::stream_protocol::socket s) {
  char key;
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await s.async_read_some(asio::buffer(&key, 1), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || n == 0) co_return;
    co_await asio::async_write(s, asio::buffer(kFrame), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

void BM_SessionPerCoroutine(benchmark::State& state) {
  double perKey = 0;
  for (auto _ : state) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    Driver driver;
    for (int i = 0; i < kSessions; ++i) {
      asio::local::stream_protocol::socket client(io), server(io);
      asio::local::connect_pair(client, server);
      driver.fds.push_back(client.release());
      asio::co_spawn(io, serveSession(std::move(server)), asio::detached);
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < state.range(1); ++t) pool.emplace_back([&io] { io.run(); });
    perKey = driver.Run(state, state.range(0) == 1);
    for (int fd : driver.fds) ::shutdown(fd, SHUT_RDWR);
    work.reset();
    for (auto& t : pool) t.join();
    for (int fd : driver.fds) ::close(fd);
  }
  state.counters["server_cpu_per_key_us"] = perKey;
}
// Arguments: 1 when keys come in bursts; the threads running the pool.
BENCHMARK(BM_SessionPerCoroutine)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirn
