#include "net/live/sockets.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

#include "net/live/async_pool.h"

namespace tirn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Log lines name a connection's peer by address and port, an unknown peer as "unknown".
TEST(Sockets, PeerTextOfAConnection) {
  tcp::acceptor acceptor(BlockingIO());
  ASSERT_EQ(ListenTCP("127.0.0.1:0", acceptor), "");
  tcp::socket client(BlockingIO());
  ASSERT_EQ(DialTCP("127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()), client), "");
  tcp::socket server(BlockingIO());
  acceptor.accept(server);
  EXPECT_EQ(PeerText(server), "127.0.0.1:" + std::to_string(client.local_endpoint().port()));
  EXPECT_EQ(RemoteHost(server), "127.0.0.1");

  tcp::socket unconnected(BlockingIO());
  EXPECT_EQ(PeerText(unconnected), "unknown");
  EXPECT_EQ(RemoteHost(unconnected), "unknown");
}

TEST(Sockets, ListenAndDialErrors) {
  tcp::acceptor acceptor(BlockingIO());
  EXPECT_NE(ListenTCP("no-port", acceptor), "");
  ASSERT_EQ(ListenTCP("127.0.0.1:0", acceptor), "");
  tcp::acceptor second(BlockingIO());
  std::string port = std::to_string(acceptor.local_endpoint().port());
  std::string busy = ListenTCP("127.0.0.1:" + port, second);
  EXPECT_EQ(busy.rfind("listen tcp 127.0.0.1:" + port + ": ", 0), 0u) << busy;
  acceptor.close();

  // Every interface: reachable over loopback.
  tcp::acceptor any(BlockingIO());
  ASSERT_EQ(ListenTCP(":0", any), "");
  tcp::socket viaLoopback(BlockingIO());
  EXPECT_EQ(DialTCP("localhost:" + std::to_string(any.local_endpoint().port()), viaLoopback), "");

  tcp::socket s(BlockingIO());
  std::string refused = DialTCP("127.0.0.1:" + port, s);
  EXPECT_EQ(refused.rfind("dial tcp 127.0.0.1:" + port + ": ", 0), 0u) << refused;
}

// The sanitizers' own checks need descriptors of their own (the undefined-behaviour checker
// tests memory through a pipe, and calls an object broken when it cannot make one), so in
// their builds a full descriptor table makes false reports.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

TEST(AcceptIntoPool, RidesOutDescriptorExhaustionAndReturnsOnRealFailure) {
  if (kSanitizedBuild) GTEST_SKIP() << "a full descriptor table leaves the sanitizers none of their own";
  tcp::acceptor acceptor(BlockingIO());
  ASSERT_EQ(ListenTCP("127.0.0.1:0", acceptor), "");
  tcp::socket client(BlockingIO());
  // The client's descriptor exists before the table fills up; connecting needs no new one.
  client.open(tcp::v4());
  // So does the pool's reactor, made with its first socket, as on a server, which sets up the
  // accept loop before any connection comes.
  tcp::socket onThePool(AsyncIO());

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 128;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
  client.connect(acceptor.local_endpoint());

  std::promise<void> served;
  auto loop = std::async(std::launch::async, [&] {
    return AcceptIntoPool(acceptor, [&](tcp::socket, std::shared_ptr<ConnectionGate::Pass>) { served.set_value(); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a few failed accepts
  for (int fd : filler) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);

  auto got = served.get_future();
  EXPECT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "the connection waiting through the exhaustion was served";
  EXPECT_NE(loop.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

  ::shutdown(acceptor.native_handle(), SHUT_RDWR);  // a failure that is not temporary
  ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(loop.get().rfind("accept: ", 0), 0u);
}

}  // namespace
}  // namespace tirn
