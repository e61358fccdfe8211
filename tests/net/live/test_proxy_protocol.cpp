/*
 * Tests PROXY protocol headers at two levels. The table and prefix tests hand byte strings
 * straight to ParseProxyHeader and check whether it is done, needs more bytes or refuses them. The
 * socket tests run ReadProxyHeader as a coroutine over a loopback connection while a second thread
 * plays the sender. They check that bytes after the header stay readable on the socket, and that a
 * stalled, malformed or cut-off header ends as Invalid.
 */
#include "net/live/proxy_protocol.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "net/live/client_address.h"

namespace tirn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Status = ProxyHeader::Status;

// Builds a version 2 header: the 12-byte signature, the version and command byte, the family byte,
// the body length with its high byte first, then the body. A body of 216 bytes gets the length
// bytes 00 D8 and makes 232 bytes in all. The signature holds a NUL, so its length must be given
// or the string would end after four bytes.
std::string v2(unsigned char verCmd, unsigned char family, const std::string& body) {
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h.push_back(static_cast<char>(verCmd));
  h.push_back(static_cast<char>(family));
  h.push_back(static_cast<char>(body.size() >> 8));
  h.push_back(static_cast<char>(body.size() & 0xFF));
  return h + body;
}

// Source 192.0.2.1:51234, destination 198.51.100.2:2323.
const std::string kV4Body("\xC0\x00\x02\x01\xC6\x33\x64\x02\xC8\x22\x09\x13", 12);

// The 36 bytes are a 16-byte source address, a 16-byte destination address and two 2-byte ports,
// high byte first: 0x115C is 4444 and 0x0913 is 2323. Bytes not set here stay zero.
std::string v6Body() {
  std::string b(36, '\0');
  b[0] = '\x20', b[1] = '\x01', b[2] = '\x0d', b[3] = '\xb8', b[15] = '\x07';  // 2001:db8::7
  b[31] = '\x01';                                                             // ::1
  b[32] = '\x11', b[33] = '\x5c';                                             // port 4444
  b[34] = '\x09', b[35] = '\x13';
  return b;
}

TEST(ProxyHeader, ParsesVersionsOneAndTwoAndRefusesTheRest) {
  struct Case {
    std::string bytes;
    Status status;
    std::size_t length = 0;    // Done: the header's size
    std::string source = "-";  // Done: "host:port", or "" for none; "-" when not Done
  };
  const std::string line4 = "PROXY TCP4 192.0.2.1 198.51.100.2 51234 2323\r\n";
  const std::string line6 = "PROXY TCP6 2001:db8::7 ::1 4444 2323\r\n";
  // Both addresses and ports have their greatest width here, which makes 104 bytes, still within
  // the 107 that a version 1 line may take.
  const std::string longest = "PROXY TCP6 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535 65535\r\n";
  const Case cases[] = {
      // Version 1, whole, split, with the client's bytes after it.
      {line4, Status::Done, line4.size(), "192.0.2.1:51234"},
      {line4 + "alice\r\n", Status::Done, line4.size(), "192.0.2.1:51234"},
      {line4 + line4, Status::Done, line4.size(), "192.0.2.1:51234"},  // a second one is the client's text
      {line6, Status::Done, line6.size(), "[2001:db8::7]:4444"},
      {longest, Status::Done, longest.size(), "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535"},
      {"PROXY UNKNOWN\r\n", Status::Done, 15, ""},
      {"PROXY UNKNOWN ffff::1 ::1 1 2\r\n", Status::Done, 31, ""},
      {"", Status::NeedMore},
      {"PRO", Status::NeedMore},
      {"PROXY TCP4 192.0.2.1 198.51", Status::NeedMore},
      {"PROXY TCP4 192.0.2.1 198.51.100.2 51234 2323\r", Status::NeedMore},
      // Version 1, malformed.
      {"PROXY TCP4 192.0.2.1 198.51.100.2 51234 2323\n", Status::Invalid},
      {"PROXY TCP4 192.0.2.1 198.51.100.2 51234 2323\rX", Status::Invalid},
      {"PROXY TCP4 192.0.2.1  198.51.100.2 51234 2323\r\n", Status::Invalid},
      {"PROXY TCP4 192.0.2.1 198.51.100.2 51234\r\n", Status::Invalid},
      {"PROXY TCP4 192.0.2.1 198.51.100.2 51234 2323 extra\r\n", Status::Invalid},
      {"PROXY TCP4 192.0.2.1, 10.0.0.1 198.51.100.2 51234 2323\r\n", Status::Invalid},  // several addresses
      {"PROXY TCP4 2001:db8::7 ::1 4444 2323\r\n", Status::Invalid},  // family and address disagree
      {"PROXY TCP6 192.0.2.1 198.51.100.2 51234 2323\r\n", Status::Invalid},
      {"PROXY TCP6 fe80::1%eth0 ::1 4444 2323\r\n", Status::Invalid},  // zones are not for this line
      {"PROXY TCP6 [2001:db8::7] ::1 4444 2323\r\n", Status::Invalid},
      {"PROXY TCP4 192.0.2.1 198.51.100.2 65536 2323\r\n", Status::Invalid},
      {"PROXY TCP4 192.0.2.1 198.51.100.2 -1 2323\r\n", Status::Invalid},
      {"PROXY TCP4 192.0.2.1 198.51.100.2 0x50 2323\r\n", Status::Invalid},
      {"PROXY UDP4 192.0.2.1 198.51.100.2 51234 2323\r\n", Status::Invalid},
      {"PROXY tcp4 192.0.2.1 198.51.100.2 51234 2323\r\n", Status::Invalid},
      {"PROXY TCP4 unknown 198.51.100.2 51234 2323\r\n", Status::Invalid},
      {"PROXY \r\n", Status::Invalid},
      {"PROXY " + std::string(120, 'x'), Status::Invalid},  // no line end within 107 bytes
      {"proxy TCP4 192.0.2.1 198.51.100.2 51234 2323\r\n", Status::Invalid},
      {"alice\r\n", Status::Invalid},
      {"\xff\xfd\x18", Status::Invalid},  // telnet option traffic
      {"GET / HTTP/1.1\r\n", Status::Invalid},
      // Version 2.
      {v2(0x21, 0x11, kV4Body), Status::Done, 28, "192.0.2.1:51234"},
      {v2(0x21, 0x11, kV4Body) + "alice", Status::Done, 28, "192.0.2.1:51234"},
      {v2(0x21, 0x12, kV4Body), Status::Done, 28, "192.0.2.1:51234"},  // over UDP: still the client's address
      {v2(0x21, 0x11, kV4Body + std::string("\x04\x00\x01\x00", 4)), Status::Done, 32, "192.0.2.1:51234"},  // a TLV, skipped
      {v2(0x21, 0x21, v6Body()), Status::Done, 52, "[2001:db8::7]:4444"},
      {v2(0x20, 0x00, ""), Status::Done, 16, ""},         // LOCAL: the proxy's own health check
      {v2(0x20, 0x11, kV4Body), Status::Done, 28, ""},    // LOCAL with addresses: still not a client
      {v2(0x21, 0x00, ""), Status::Done, 16, ""},         // PROXY with unspecified addresses
      {v2(0x21, 0x31, std::string(216, '\0')), Status::Done, 232, ""},  // Unix sockets: no address
      {v2(0x21, 0x11, kV4Body).substr(0, 12), Status::NeedMore},
      {v2(0x21, 0x11, kV4Body).substr(0, 20), Status::NeedMore},
      {std::string("\r\n\r\n", 4), Status::NeedMore},
      {v2(0x11, 0x11, kV4Body), Status::Invalid},  // version 1 in a version 2 header
      {v2(0x22, 0x11, kV4Body), Status::Invalid},  // unknown command
      {v2(0x21, 0x41, kV4Body), Status::Invalid},  // unknown family
      {v2(0x21, 0x13, kV4Body), Status::Invalid},  // unknown transport
      {v2(0x21, 0x11, kV4Body.substr(0, 8)), Status::Invalid},
      {v2(0x21, 0x21, kV4Body), Status::Invalid},
      {v2(0x21, 0x11, std::string(kMaxProxyHeaderBytes, '\0')), Status::Invalid},
      {std::string("\r\n\r\n\0\r\nQUIT!", 12), Status::Invalid},
  };
  for (const Case& c : cases) {
    ProxyHeader h = ParseProxyHeader(c.bytes);
    // PrintToString escapes control and binary bytes, so a failing version 2 case can still be
    // told from the others in the log.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    ASSERT_EQ(h.status, c.status) << h.error;
    if (c.status == Status::Invalid) {
      EXPECT_FALSE(h.error.empty());
    }
    // Length and source are compared for complete headers only; the other cases leave the defaults
    // in the table.
    if (c.status != Status::Done) continue;
    // The length covers the header alone, so bytes after it do not count: 16 fixed + 12 of
    // addresses is 28 with or without "alice" behind it, while a 4-byte TLV belongs to the body
    // and makes it 32.
    EXPECT_EQ(h.length, c.length);
    // A header without a source is compared as an empty string, which keeps LOCAL and UNKNOWN
    // apart from a real address.
    EXPECT_EQ(h.source ? EndpointText(*h.source) : "", c.source);
  }
}

TEST(ProxyHeader, EveryPrefixOfAHeaderAsksForMore) {
  for (const std::string& whole : {std::string("PROXY TCP4 192.0.2.1 198.51.100.2 51234 2323\r\n"), v2(0x21, 0x21, v6Body())}) {
    // Runs from the empty string up to one byte short of the whole, so a parser that refuses too
    // early fails at the exact count printed. The version 2 sample is 52 bytes long.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      EXPECT_EQ(ParseProxyHeader(whole.substr(0, n)).status, Status::NeedMore) << n << " bytes of " << whole.size();
    }
  }
}

// A connected pair of loopback sockets, the server's end on `io`.
struct Pair {
  // Port 0 lets the system pick a free port, which local_endpoint then reports. Connecting before
  // accepting works on one thread because the listening socket queues the connection. The context
  // must outlive the pair, so declare it first.
  explicit Pair(asio::io_context& io) : server(io), client(io) {
    tcp::acceptor acc(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    client.connect(acc.local_endpoint());
    acc.accept(server);
  }
  tcp::socket server;
  tcp::socket client;
};

// Runs ReadProxyHeader on the calling thread while `meanwhile` writes from another, and returns
// the header it produced. Pass a fresh io_context: one that has already run out of work is
// stopped, and run_for would return at once.
ProxyHeader readWhile(asio::io_context& io, tcp::socket& s, std::chrono::milliseconds limit,
                      const std::function<void()>& meanwhile) {
  ProxyHeader result;
  bool finished = false;
  // This handler runs inside run_for on the calling thread, so the two locals it captures need no
  // lock. If the read throws, the result keeps its default value.
  asio::co_spawn(io, ReadProxyHeader(s, limit), [&](std::exception_ptr e, ProxyHeader h) {
    if (!e) result = std::move(h);
    finished = true;
  });
  std::thread t(meanwhile);
  // Returns as soon as the coroutine is done. The 10 seconds lie above the longest limit used
  // below, 5 seconds, so they matter only when the read fails to end by itself.
  io.run_for(std::chrono::seconds(10));
  // The sender uses the caller's locals by reference, so it must end before this returns;
  // destroying a thread that was not joined would also terminate the program.
  t.join();
  EXPECT_TRUE(finished);
  return result;
}

TEST(ProxyHeader, ReadingTakesTheHeaderOffASocketAndLeavesTheRest) {
  const std::string header = v2(0x21, 0x11, kV4Body);
  asio::io_context io;
  Pair p(io);
  // The header arrives in three pieces, the last one together with the client's first bytes.
  ProxyHeader h = readWhile(io, p.server, std::chrono::seconds(5), [&] {
    // The cuts fall at bytes 5 and 18 of 28: first inside the signature, then two bytes into the
    // source address, past the 16 fixed bytes. The pauses give each piece time to be read on its
    // own.
    asio::write(p.client, asio::buffer(header.substr(0, 5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    asio::write(p.client, asio::buffer(header.substr(5, 13)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    asio::write(p.client, asio::buffer(header.substr(18) + "alice\r\n"));
  });
  ASSERT_EQ(h.status, Status::Done) << h.error;
  EXPECT_EQ(h.source->address().to_string(), "192.0.2.1");
  std::string rest(7, '\0');
  // Blocks until all seven bytes are in. Had the header read taken some of them, this would wait,
  // as the client's end is still open.
  asio::read(p.server, asio::buffer(rest));
  EXPECT_EQ(rest, "alice\r\n");
}

TEST(ProxyHeader, ReadingGivesUpOnSilenceGarbageAndHangUps) {
  {
    asio::io_context io;
    Pair p(io);
    // The 20 bytes sent are a valid start and the connection stays open, so only the 200 ms limit
    // can end this read.
    ProxyHeader h = readWhile(io, p.server, std::chrono::milliseconds(200),
                              [&] { asio::write(p.client, asio::buffer(std::string("PROXY TCP4 192.0.2.1"))); });
    EXPECT_EQ(h.status, Status::Invalid);
    EXPECT_NE(h.error.find("in time"), std::string::npos) << h.error;
  }
  {
    asio::io_context io;
    Pair p(io);
    // The first byte, 0xFF, fits neither "PROXY" nor the version 2 signature, so more input could
    // not make this a header.
    ProxyHeader h = readWhile(io, p.server, std::chrono::seconds(5),
                              [&] { asio::write(p.client, asio::buffer(std::string("\xff\xfb\x18 hello", 9))); });
    EXPECT_EQ(h.status, Status::Invalid);
  }
  {
    asio::io_context io;
    Pair p(io);
    // Closing only the sending side lets the ten bytes arrive first, then the end of the stream in
    // the middle of a header.
    ProxyHeader h = readWhile(io, p.server, std::chrono::seconds(5), [&] {
      asio::write(p.client, asio::buffer(std::string("PROXY TCP4")));
      p.client.shutdown(tcp::socket::shutdown_send);
    });
    EXPECT_EQ(h.status, Status::Invalid);
  }
}

}  // namespace
}  // namespace tirn
