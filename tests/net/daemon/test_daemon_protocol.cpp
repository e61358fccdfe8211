#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "net/daemon/daemon.h"
#include "net/daemon/daemon_client.h"
#include "net/daemon/watch.h"
#include "net/live/async_pool.h"
#include "net/live/sockets.h"
#include "net/net_test_util.h"

namespace tirn {
namespace {

namespace asio = boost::asio;
using asio::local::stream_protocol;
using testing::readAll;
using testing::TempDir;

// Stands in for the controller: the frame names how many keys were played so far.
class FakeGame : public DaemonGame {
 public:
  std::string Frame() override {
    std::lock_guard<std::mutex> lock(mu);
    return "turn " + std::to_string(played.size()) + "\n\x1b[0mscreen\n";
  }
  std::string Apply(const std::string& keys) override {
    if (!throwOn.empty() && keys == throwOn) throw std::runtime_error("the game broke");
    {
      std::lock_guard<std::mutex> lock(mu);
      played += keys;
      ++applyCalls;
    }
    return Frame();
  }
  std::mutex mu;
  std::string played;
  int applyCalls = 0;
  std::string throwOn;  // keys that make Apply fail
};

std::string frameAfter(std::size_t keys) {
  return "turn " + std::to_string(keys) + "\n\x1b[0mscreen\n" + std::string(kEndMarker);
}

TEST(DaemonProtocol, EndMarkerBytes) {
  const unsigned char expected[] = {0x0A, 0x00, 'T', 'I', 'R', 'N', '-', 'E', 'N', 'D', 0x00, 0x0A};
  ASSERT_EQ(kEndMarker.size(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(kEndMarker.data(), expected, sizeof expected));
}

TEST(DaemonProtocol, RepliesByRequest) {
  struct Case {
    std::string line;
    std::string reply;
    std::string played;
  };
  const std::vector<Case> cases = {
      {"FRAME", frameAfter(0), ""},
      {"KEY", frameAfter(0), ""},
      {"KEY ", frameAfter(0), ""},
      {"KEY jj", frameAfter(2), "jj"},
      {"KEY  j", frameAfter(2), " j"},  // everything after the first space is keys
      {"HELLO", "ERROR: unknown request HELLO" + std::string(kEndMarker), ""},
      {"", "ERROR: unknown request " + std::string(kEndMarker), ""},
      {"frame", "ERROR: unknown request frame" + std::string(kEndMarker), ""},
      {"FRAME x", "ERROR: unknown request FRAME x" + std::string(kEndMarker), ""},
      {"KEYS j", "ERROR: unknown request KEYS j" + std::string(kEndMarker), ""},
      {"KEY " + std::string(kMaxKeysPerRequest, 'j'), frameAfter(kMaxKeysPerRequest),
       std::string(kMaxKeysPerRequest, 'j')},
      // One key over the bound: refused whole, nothing played.
      {"KEY " + std::string(kMaxKeysPerRequest + 1, 'j'),
       "ERROR: too many keys in one request (65537; at most 65536)" + std::string(kEndMarker), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    FakeGame game;
    EXPECT_EQ(DaemonReply(game, c.line), c.reply);
    EXPECT_EQ(game.played, c.played);
  }
}

// A daemon serving one end of a socket pair the way its accept loop serves a connection (a
// coroutine on the asynchronous pool); the test talks on the other end.
struct PairFixture {
  PairFixture() : client(BlockingIO()) {
    auto g = std::make_unique<FakeGame>();
    game = g.get();
    daemon = std::make_shared<Daemon>(std::move(g), std::make_shared<Hub>());
    connect();
  }
  // Another connection to the daemon of `first`.
  struct SameDaemon {};
  PairFixture(const PairFixture& first, SameDaemon) : game(first.game), daemon(first.daemon), client(BlockingIO()) {
    connect();
  }
  void connect() {
    stream_protocol::socket server(asio::make_strand(AsyncIO()));
    asio::local::connect_pair(client, server);
    auto done = std::make_shared<std::promise<void>>();
    served = done->get_future();
    daemon->ServeConnection(std::move(server), [done] { done->set_value(); });
  }
  void send(const std::string& bytes) { asio::write(client, asio::buffer(bytes)); }
  void endInput() { client.shutdown(stream_protocol::socket::shutdown_send); }

  FakeGame* game;
  std::shared_ptr<Daemon> daemon;
  stream_protocol::socket client;
  std::future<void> served;  // ready once the connection has been served and closed
};

TEST(DaemonConnection, ServesManyRequestsAndStripsLineEnds) {
  PairFixture f;
  f.send("FRAME\nKEY jj\r\nHELLO\nFRAME\r\r\n\nKEY k");  // the last line has no line feed
  f.endInput();
  std::string got = readAll(f.client);
  std::string unknownEmpty = "ERROR: unknown request " + std::string(kEndMarker);
  EXPECT_EQ(got, frameAfter(0) + frameAfter(2) + "ERROR: unknown request HELLO" + std::string(kEndMarker) +
                     frameAfter(2) + unknownEmpty + frameAfter(3));
  EXPECT_EQ(f.game->played, "jjk");
  EXPECT_EQ(f.served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A client that is slow to read: the daemon's replies wait on a full socket without holding
// a thread, and every reply still comes, in order.
TEST(DaemonConnection, ASlowReaderGetsEveryReplyInOrder) {
  PairFixture f;
  constexpr int kRequests = 20000;  // far more replies than the socket holds
  auto writer = std::async(std::launch::async, [&] {
    std::string requests;
    for (int i = 0; i < kRequests; ++i) requests += "FRAME\n";
    boost::system::error_code ec;
    asio::write(f.client, asio::buffer(requests), ec);
    f.client.shutdown(stream_protocol::socket::shutdown_send, ec);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the daemon's socket is full by now
  std::string got = readAll(f.client);
  writer.get();
  std::string all;
  for (int i = 0; i < kRequests; ++i) all += frameAfter(0);
  EXPECT_EQ(got.size(), all.size());
  EXPECT_TRUE(got == all);
  EXPECT_EQ(f.served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A fault while answering ends that connection only, and says so in the log.
TEST(DaemonConnection, AFailureInsideAConnectionIsLoggedAndEndsOnlyIt) {
  PairFixture broken;
  broken.game->throwOn = "!";
  PairFixture other(broken, PairFixture::SameDaemon{});
  ::testing::internal::CaptureStderr();
  broken.send("KEY j\nKEY !\nFRAME\n");
  EXPECT_EQ(readAll(broken.client), frameAfter(1)) << "nothing after the failing request is answered";
  ASSERT_EQ(broken.served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("daemon connection failed: the game broke"), std::string::npos) << log;
  other.send("KEY k\n");
  other.endInput();
  EXPECT_EQ(readAll(other.client), frameAfter(2)) << "the other connection and the game go on";
}

TEST(DaemonConnection, LongestLineIsAnsweredAndALongerOneEndsTheConnection) {
  const std::string tooManyKeys = "ERROR: too many keys in one request (" + std::to_string(kMaxRequestLine - 4) +
                                  "; at most 65536)" + std::string(kEndMarker);
  {
    PairFixture f;
    std::string keys(kMaxRequestLine - 4, 'x');  // "KEY " + keys is exactly the limit
    auto writer = std::async(std::launch::async, [&] {
      f.send("KEY " + keys + "\nFRAME\n");
      f.endInput();
    });
    std::string got = readAll(f.client);
    writer.get();
    EXPECT_EQ(got, tooManyKeys + frameAfter(0)) << "refused, and the connection still serves";
    EXPECT_EQ(f.game->applyCalls, 0);
  }
  {
    PairFixture f;
    std::string keys(kMaxRequestLine - 3, 'x');
    auto writer = std::async(std::launch::async, [&] {
      boost::system::error_code ec;  // the daemon may hang up before all of it is sent
      asio::write(f.client, asio::buffer("FRAME\nKEY " + keys + "\nFRAME\n"), ec);
      f.client.shutdown(stream_protocol::socket::shutdown_send, ec);
    });
    std::string got = readAll(f.client);
    writer.get();
    EXPECT_EQ(got, frameAfter(0)) << "nothing after the overlong line is answered";
    EXPECT_EQ(f.game->applyCalls, 0);
  }
}

TEST(DaemonServe, RequestsOverTheSocketAndListenErrors) {
  TempDir dir;
  std::string sock = dir.file("d.sock");
  auto daemon = std::make_shared<Daemon>(std::make_unique<FakeGame>(), std::make_shared<Hub>());

  DaemonReplyResult before = Request(sock, "FRAME");
  EXPECT_EQ(before.error.rfind("connect to game daemon at " + sock + ": ", 0), 0u) << before.error;

  auto served = std::async(std::launch::async, [&] { return daemon->Serve(sock); });
  DaemonReplyResult r;
  for (int i = 0; i < 200; ++i) {  // until the listener is up
    r = Request(sock, "KEY jj");
    if (r.ok()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(r.ok()) << r.error;
  // Lines come back each followed by "\n"; the marker itself is not part of the reply.
  EXPECT_EQ(r.reply, "turn 2\n\x1b[0mscreen\n\n");
  EXPECT_EQ(Request(sock, "HELLO").reply, "ERROR: unknown request HELLO\n");

  // A second daemon on the same path is told plainly that a daemon answers there.
  auto other = std::make_shared<Daemon>(std::make_unique<FakeGame>(), std::make_shared<Hub>());
  std::string err = other->Serve(sock);
  EXPECT_EQ(err.rfind("listen " + sock + ": ", 0), 0u) << err;
  EXPECT_NE(err.find("another daemon is answering on it"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(sock)) << "the refused daemon leaves the live socket alone";

  // A clean stop removes the socket file, and the path can be served again at once.
  daemon->Stop();
  ASSERT_EQ(served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(served.get(), "");
  EXPECT_FALSE(std::filesystem::exists(sock));
  ASSERT_EQ(other->Listen(sock), "");
  auto again = std::async(std::launch::async, [&] { return other->Serve(); });
  EXPECT_EQ(Request(sock, "FRAME").reply, "turn 0\n\x1b[0mscreen\n\n");
  other->Stop();
  ASSERT_EQ(again.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(std::filesystem::exists(sock));
}

TEST(DaemonServe, PathsInUseAreRefusedWithTheirReasonAndKept) {
  TempDir dir;
  std::string plain = dir.file("plain.sock");
  std::ofstream(plain) << "not a socket";

  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {plain, "exists and is not a socket"},
  };
  for (const auto& c : cases) {
    auto daemon = std::make_shared<Daemon>(std::make_unique<FakeGame>(), std::make_shared<Hub>());
    std::string err = daemon->Serve(c.path);
    EXPECT_EQ(err.rfind("listen " + c.path + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(c.path)) << "nothing existing is removed";
  }
}

TEST(DaemonServe, SocketPathTooLongIsAnErrorOnBothSides) {
  std::string path = "/tmp/" + std::string(200, 'x') + ".sock";
  auto daemon = std::make_shared<Daemon>(std::make_unique<FakeGame>(), std::make_shared<Hub>());
  std::string err = daemon->Serve(path);
  EXPECT_EQ(err.rfind("listen " + path + ": ", 0), 0u) << err;
  DaemonReplyResult r = Request(path, "FRAME");
  EXPECT_EQ(r.error.rfind("connect to game daemon at " + path + ": ", 0), 0u) << r.error;
}

TEST(DaemonClient, ReplyWithoutMarkerEndsAtEndOfStream) {
  TempDir dir;
  std::string sock = dir.file("fake.sock");
  stream_protocol::acceptor acceptor(BlockingIO(), stream_protocol::endpoint(sock));
  auto server = std::async(std::launch::async, [&] {
    stream_protocol::socket s(BlockingIO());
    acceptor.accept(s);
    std::string req = testing::readUntil(s, [](const std::string& got) { return got.find('\n') != std::string::npos; });
    asio::write(s, asio::buffer("echo " + req.substr(0, req.size() - 1) + "\r\nsecond\nlast"));
    return req;
  });
  DaemonReplyResult r = Request(sock, "KEY q");
  EXPECT_EQ(server.get(), "KEY q\n");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.reply, "echo KEY q\nsecond\nlast\n");
}

TEST(WatchStream, StripsTelnetCommandsWithinAChunk) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xff\xfb\x01" "ab", "ab"},
      {"a\xff\xfd\x1f" "b\xff\xfb\x03", "ab"},
      {"ab\xff\xfb", "ab\xff\xfb"},  // command cut by the chunk's end stays
      {"ab\xff", "ab\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripTelnetCommands(c.in), c.out);
}

}  // namespace
}  // namespace tirn
