// Clients that abuse the accounts and the HTTP front of the real program, and a daemon
// killed without a chance to clean up: registration floods, password guessing, races to a
// name, connection floods, rebound host names, and the socket file a killed daemon leaves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"
#include "e2e/raw_client.h"
#include "e2e/web_client.h"

namespace {

using namespace e2e;
using nlohmann::json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A game-socket client that comes from a loopback address of its choice, so that one test
// can be several remote addresses. Blocking, with a deadline on each read.
class WsFrom {
 public:
  // Connects from `from` and reads the game list; false when anything failed.
  bool Open(int port, const std::string& from) {
    // Each step runs only while ec is still clear, so the one check below covers open, bind and
    // connect alike.
    boost::system::error_code ec;
    tcp::socket& s = ws_.next_layer();
    s.open(tcp::v4(), ec);
    // Port 0 lets the system pick the source port, so many clients can share one loopback address.
    // The bind has to come before the connect, which would otherwise choose the source address
    // itself.
    if (!ec) s.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
    if (!ec) s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return false;
    std::string host = "127.0.0.1:" + std::to_string(port);
    // Set before the handshake because the decorator edits the upgrade request as it is built. The
    // lambda holds its own copy of host, since the stream keeps the decorator after Open returns.
    ws_.set_option(websocket::stream_base::decorator(
        [host](websocket::request_type& req) { req.set(beast::http::field::origin, "http://" + host); }));
    ws_.handshake(host, "/ws", ec);
    if (ec) return false;
    // The game list is taken off the stream here, so the first Read after a Join returns the
    // answer to that join.
    return Read(10s).has_value();
  }
  void Join(const std::string& name, const std::string& password) {
    // The write's result is dropped: callers judge a join by the Read that follows it.
    boost::system::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(json({{"type", "join"}, {"name", name}, {"password", password}}).dump()), ec);
  }
  // The next message: the error's text, "frame" for a game frame (binary), or nothing when
  // the read failed or the time ran out.
  std::optional<std::string> Read(std::chrono::milliseconds limit) {
    // A read appends to the buffer, so what is left of the last message would otherwise stand in
    // front of the next one.
    buf_.clear();
    bool done = false;
    boost::system::error_code err;
    // The handler writes to locals of this call, so Read must not return while the operation is
    // still pending.
    ws_.async_read(buf_, [&](boost::system::error_code e, std::size_t) {
      err = e;
      done = true;
    });
    // A context that has run out of work counts as stopped, and run_for would return at once
    // without this restart.
    io_.restart();
    io_.run_for(limit);
    if (!done) {
      boost::system::error_code ignored;
      // Closing the socket makes the pending read finish with an error, and the second run lets
      // its handler fire while done and err still exist. The connection is gone after a timeout,
      // so a later Read gives nothing either.
      ws_.next_layer().close(ignored);
      io_.restart();
      io_.run_for(1s);
      return std::nullopt;
    }
    if (err) return std::nullopt;
    if (ws_.got_binary()) return std::string("frame");
    // With exceptions off, text that is not JSON gives a discarded value; it is no object, so the
    // raw text is returned below.
    json m = json::parse(beast::buffers_to_string(buf_.data()), nullptr, false);
    if (m.is_object() && m.value("type", "") == "error") return m.value("message", "");
    return beast::buffers_to_string(buf_.data());
  }

 private:
  // Declared ahead of ws_, which is built on it and has to be destroyed first.
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
  beast::flat_buffer buf_;
};

// One login from an address: its answer ("frame" when it plays).
std::string loginFrom(int port, const std::string& from, const std::string& name, const std::string& password) {
  // Every call uses a new connection, closed on return. The two fallback texts differ, so a failed
  // expectation shows whether connecting or answering went wrong.
  WsFrom c;
  if (!c.Open(port, from)) return "could not connect";
  c.Join(name, password);
  return c.Read(30s).value_or("no answer");
}

// The search goes on one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// GoogleTest builds a new fixture for each test, so each starts with its own directory, server and
// accounts file. The server's arguments use files, which therefore has to be declared first.
class HostileAccounts : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a server that never came up.
  void SetUp() override { ASSERT_TRUE(server.Ready()) << server.Log(); }
  // Reads the file anew on each call. Content that does not parse gives a discarded value, so
  // callers check is_object() before they count entries.
  json accounts() const { return json::parse(readFile(files.file("accounts.json")), nullptr, false); }

  TempDir files;
  WebServerRun server{{"-accounts", files.file("accounts.json")}};
};

TEST_F(HostileAccounts, ARegistrationFloodFromOneAddressHardlyDelaysALoginFromAnother) {
  ASSERT_EQ(loginFrom(server.port(), "127.0.0.2", "owner", "owner's secret"), "frame");

  constexpr int kFlood = 100;
  // Held by pointer because a client owns an io_context, which can be neither copied nor moved.
  std::vector<std::unique_ptr<WsFrom>> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<WsFrom>());
    ASSERT_TRUE(flood.back()->Open(server.port(), "127.0.0.1")) << i;
  }
  // The joins go out back to back on connections that are already open, and no answer is read yet,
  // so the server has as much of the flood as possible waiting when the owner arrives.
  for (int i = 0; i < kFlood; ++i) flood[i]->Join("flood" + std::to_string(i), "pw");

  // The time includes connecting and reading the game list, not just the password check.
  auto start = Clock::now();
  EXPECT_EQ(loginFrom(server.port(), "127.0.0.2", "owner", "owner's secret"), "frame");
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // One hash of the flood's and the owner's own, a few hundred ms on a busy machine; before
  // the addresses took turns it was the whole flood's hashing (about 20 s).
  EXPECT_LT(waited, 5s) << "the owner waited " << waited.count() << " ms";
  RecordProperty("owner_wait_ms", static_cast<int>(waited.count()));

  std::map<std::string, int> answers;
  // Looking up an answer nobody got yields 0, so the sums below need no check for missing keys.
  for (auto& c : flood) ++answers[c->Read(60s).value_or("no answer")];
  EXPECT_EQ(answers["frame"], 5) << "an address registers five names an hour";
  // The three answers have to account for all 100 clients: with 5 frames, the other 95 must be one
  // of the two refusals. A "no answer" or any other text leaves the sum short.
  EXPECT_EQ(answers["frame"] + answers["too many new names from your address; try again later"] +
                answers["the server is busy; try again in a moment"],
            kFlood);
  json doc = accounts();
  ASSERT_TRUE(doc.is_object());
  // The owner and the five flood names that got in; a refused name must leave no entry.
  EXPECT_EQ(doc.size(), 6u) << doc.dump();
}

TEST_F(HostileAccounts, AGuesserIsLockedOutOfANameButItsOwnerIsNot) {
  // The name is new, so this first login registers it with the password "right".
  ASSERT_EQ(loginFrom(server.port(), "127.0.0.2", "dana", "right"), "frame");
  // Each guess comes on a connection of its own, so the count of failures has to outlive a
  // connection.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(loginFrom(server.port(), "127.0.0.3", "dana", "guess"), "wrong password") << i;
  // Even the right password is refused now, which shows that the lock does not depend on what is
  // typed.
  EXPECT_EQ(loginFrom(server.port(), "127.0.0.3", "dana", "right"), "too many failed logins; try again in a few minutes");
  // The owner, from an address without failures, gets in (slowed down a little by them).
  EXPECT_EQ(loginFrom(server.port(), "127.0.0.2", "dana", "right"), "frame");
}

TEST_F(HostileAccounts, TheLoserOfARaceToANewNameIsToldItWasTaken) {
  // Two addresses, so that the race is between separate clients and not between two requests of
  // one.
  WsFrom a, b;
  ASSERT_TRUE(a.Open(server.port(), "127.0.0.5"));
  ASSERT_TRUE(b.Open(server.port(), "127.0.0.6"));
  a.Join("racer", "first");
  b.Join("racer", "second");
  std::vector<std::string> got = {a.Read(30s).value_or("no answer"), b.Read(30s).value_or("no answer")};
  // Either client may win. Sorting puts "frame" first whoever it was, so one expected list fits
  // both outcomes.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"frame", "that name was just taken by someone else; choose another"}));
  // The loser must not be logged as having mistyped the password of an account that did not exist
  // when it asked.
  EXPECT_EQ(server.Log().find("wrong password for \"racer\""), std::string::npos) << server.Log();
}

TEST(HostileConnections, AFloodOfRefusedConnectionsWritesOneLogLine) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  constexpr int kConnections = 300;  // 128 are let in from one address
  // Keeps every connection open until the end, so that none gives its place back to a later one.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < kConnections; ++i) {
    held.push_back(std::make_unique<RawClient>());
    // A refused client still connects at the TCP level; the refusal shows only as a 503 answer,
    // which is counted below.
    ASSERT_TRUE(held.back()->Connect(server.port(), "127.0.0.7")) << i;
  }
  int refused = 0;
  for (auto& c : held) {
    if (c->WaitFor("503", 100ms)) ++refused;
  }
  // 300 - 128 leaves 172 to refuse, and 8 are allowed for, so at least 164 must have seen the 503.
  EXPECT_GE(refused, kConnections - 128 - 8);
  // Gives further log lines time to appear before they are counted.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(countOf(server.Log(), "refused a web connection from 127.0.0.7"), 1) << server.Log();
  // Counting the bare word as well catches a second refusal line in other words, which the count
  // above would miss.
  EXPECT_EQ(countOf(server.Log(), "refused"), 1) << server.Log();
}

// The status of the answer to exactly these request bytes ("200 OK"; the version left out).
std::string statusOf(int port, const std::string& request) {
  RawClient c;
  if (!c.Connect(port)) return "no connection";
  c.Send(request);
  if (!c.WaitFor("\r\n")) return "no answer";
  // "HTTP/1.1 403 Forbidden" becomes "403 Forbidden": everything up to the first space is cut. A
  // line without a space comes back whole, since npos + 1 is 0.
  std::string line = c.Got().substr(0, c.Got().find("\r\n"));
  return line.substr(line.find(' ') + 1);
}

// An empty host still sends a Host header, only without a value. That case expects 403, while a
// request with no Host header at all expects 400.
std::string getWithHost(int port, const std::string& host) {
  return statusOf(port, "GET /telnet HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

TEST(HostNames, ALoopbackServerAnswersLoopbackNamesOnlyAndHTTP11NeedsAHost) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string host;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"localhost:" + port, true},      {"LOCALHOST", true},
      {"game.localhost:" + port, true}, {"127.0.0.1:" + port, true},
      {"127.3.2.1", true},              {"[::1]:" + port, true},
      {"evil.example:" + port, false},  {"localhost.evil.example", false},
      {"127.0.0.1.evil.example", false}, {"10.0.0.1:" + port, false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getWithHost(server.port(), c.host), c.answered ? "200 OK" : "403 Forbidden") << c.host;
  }
  EXPECT_EQ(statusOf(server.port(), "GET /telnet HTTP/1.1\r\nConnection: close\r\n\r\n"), "400 Bad Request");
  EXPECT_EQ(statusOf(server.port(), "GET /telnet HTTP/1.0\r\n\r\n"), "200 OK")
      << "HTTP/1.0 may leave the name out (no browser does)";

  // A page on a rebound name opens the game socket with its own name as Host and Origin.
  RawClient rebound;
  ASSERT_TRUE(rebound.Connect(server.port()));
  // Host and Origin agree with each other here, so comparing the two would let the request
  // through; the refusal has to come from the host name itself.
  rebound.Send("GET /ws HTTP/1.1\r\nHost: evil.example:" + port + "\r\nOrigin: http://evil.example:" + port +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n");
  ASSERT_TRUE(rebound.WaitFor("\r\n"));
  // rfind with position 0 can match only at the very start, so this asks whether the answer begins
  // with the 403 status.
  EXPECT_EQ(rebound.Got().rfind("HTTP/1.1 403", 0), 0u) << rebound.Got();
  RawClient own;
  ASSERT_TRUE(own.Connect(server.port()));
  EXPECT_TRUE(own.HandshakeWebSocket(server.port())) << "the server's own pages still connect";
}

TEST(HostNames, TheHostsOptionNamesTheOnlyHostsAnswered) {
  // The list mixes a space, capitals, a trailing dot and a port. The requests below differ from it
  // in just these points, so they show that none of them matters to the match.
  WebServerRun server({"-hosts", "tirn.example, Other.Example.:8080"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string port = std::to_string(server.port());
  EXPECT_EQ(getWithHost(server.port(), "tirn.example:" + port), "200 OK");
  EXPECT_EQ(getWithHost(server.port(), "TIRN.example."), "200 OK");
  EXPECT_EQ(getWithHost(server.port(), "other.example"), "200 OK");
  // Giving the option replaces the loopback names instead of adding to them.
  EXPECT_EQ(getWithHost(server.port(), "localhost:" + port), "403 Forbidden");
  EXPECT_EQ(getWithHost(server.port(), "sub.tirn.example"), "403 Forbidden");
}

TEST(HostNames, TheHostsOptionIsInTheHelp) {
  TempDir dir;
  Program help({"-h"}, dir.file("out"), dir.file("err"));
  help.Wait();
  // Both streams are joined because the test does not mind which one carries the help.
  std::string usage = help.Out() + help.Err();
  EXPECT_NE(usage.find("-hosts"), std::string::npos) << usage;
  EXPECT_NE(usage.find("DNS rebinding"), std::string::npos) << usage;
}

// Asks whether somebody accepts on the socket, not whether the file exists: a socket file without
// a listener refuses the connection.
bool answersOn(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The log is searched before the clock is checked, so text that is already there succeeds even
// with a limit of zero.
bool waitForLog(const Program& p, const std::string& text, std::chrono::milliseconds limit = 20s) {
  auto deadline = Clock::now() + limit;
  while (p.Err().find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(DaemonSocket, ADaemonKilledWithSigkillIsReplacedAndALiveOneIsNot) {
  TempDir dir;
  std::string sock = dir.file("game.sock");
  // All three daemons get the same arguments, so they compete for one socket path and one save
  // file.
  std::vector<std::string> args = {"-botserve", sock, "-botsave", dir.file("bot.json"), "-seed", "1"};
  Program first(args, "/dev/null", dir.file("first.log"));
  ASSERT_TRUE(waitForLog(first, "Tirn game daemon listening on")) << first.Err();
  ASSERT_TRUE(answersOn(sock));

  Program second(args, "/dev/null", dir.file("second.log"));
  // The second daemon has to give up by itself; nothing signals it.
  EXPECT_EQ(second.Wait(20s), 2);
  EXPECT_NE(second.Err().find("another daemon is answering on it"), std::string::npos) << second.Err();
  EXPECT_TRUE(answersOn(sock)) << "the live daemon keeps its socket";

  first.Signal(SIGKILL);
  // The signal only starts the end of the process. Waiting makes sure that it is gone and no
  // longer listens before the socket is tried.
  first.Wait();
  ASSERT_TRUE(std::filesystem::exists(sock)) << "a killed daemon leaves its socket file";
  EXPECT_FALSE(answersOn(sock));

  Program third(args, "/dev/null", dir.file("third.log"));
  ASSERT_TRUE(waitForLog(third, "Tirn game daemon listening on")) << third.Err();
  EXPECT_NE(third.Err().find("took over the socket path " + sock), std::string::npos) << third.Err();
  EXPECT_TRUE(answersOn(sock));
  third.Stop();
  EXPECT_FALSE(std::filesystem::exists(sock)) << "a clean stop removes the socket file";
}

}  // namespace
