#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <future>
#include <thread>

#include <boost/asio/strand.hpp>

#include "net/daemon/watch.h"
#include "net/live/async_pool.h"
#include "net/live/sockets.h"
#include "net/net_test_util.h"

namespace tirn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::readUntil;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A watcher served on one end of a loopback TCP connection; the test is the telnet client.
struct WatchFixture {
  WatchFixture() : client(BlockingIO()) {
    tcp::acceptor acceptor(BlockingIO());
    std::string err = ListenTCP("127.0.0.1:0", acceptor);
    EXPECT_EQ(err, "");
    auto accepted = std::async(std::launch::async, [&] {
      tcp::socket s(asio::make_strand(AsyncIO()));
      acceptor.accept(s);
      return s;
    });
    EXPECT_EQ(DialTCP("127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()), client), "");
    watcher = finished->get_future();
    WatchConnection(accepted.get(), hub, "gnomon", [done = finished] { done->set_value(); });
  }
  std::string readTo(const std::string& tail) {
    return readUntil(client, [&](const std::string& got) { return endsWith(got, tail); });
  }

  std::shared_ptr<Hub> hub = std::make_shared<Hub>();
  tcp::socket client;
  std::shared_ptr<std::promise<void>> finished = std::make_shared<std::promise<void>>();
  std::future<void> watcher;  // ready once the watcher's connection has been served
};

const std::string kNegotiation("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x1f", 12);
const std::string kGreeting = "\x1b[2J\x1b[HWatching gnomon play Tirn. (press q to stop)\r\n";

TEST(Watcher, GreetsShowsTheLastFrameThenLiveOnesAndStopsOnQ) {
  WatchFixture f;
  f.hub->Write("frame one\nrow\n");
  // The fixture subscribed possibly before or after that write; either way the screen
  // shows frame one once, after the greeting.
  std::string got = f.readTo("frame one\r\nrow\r\n");
  EXPECT_EQ(got, kNegotiation + kGreeting + "frame one\r\nrow\r\n");

  // A standard client's answers to the option requests carry bytes 3 (SUPPRESS-GO-AHEAD)
  // and, in a window size, possibly 'q' (113 rows): none of it is a key.
  asio::write(f.client, asio::buffer(std::string("\xff\xfb\x03\xff\xfd\x01\xff\xfb\x1f"
                                                 "\xff\xfa\x1f\x00\x50\x00\x71\xff\xf0"
                                                 "\xff\xfa\x1f\x00\x03\x00\x03\xff\xf0",
                                                 27)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to have (wrongly) left
  EXPECT_EQ(f.hub->WatcherCount(false), 1u);
  f.hub->Write("frame two\n");
  EXPECT_EQ(f.readTo("two\r\n"), "frame two\r\n");

  asio::write(f.client, asio::buffer(std::string("\xff\xfd\x01xq")));
  EXPECT_EQ(testing::readAll(f.client), "\r\nStopped watching. Goodbye.\r\n");
  ASSERT_EQ(f.watcher.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.hub->WatcherCount(false), 0u);
}

TEST(Watcher, ClientHangingUpLeavesTheHub) {
  WatchFixture f;
  f.readTo(kGreeting);
  f.client.close();
  ASSERT_EQ(f.watcher.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.hub->WatcherCount(false), 0u);
  f.hub->Write("nobody is watching\n");  // must not fail or block
}

}  // namespace
}  // namespace tirn
