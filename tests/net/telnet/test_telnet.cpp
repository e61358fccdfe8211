#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/telnet/telnet.h"

namespace tirn::telnet {
namespace {

// A raw source that hands out its bytes a few at a time and then reports end of stream.
RawRead sourceOf(std::string bytes, std::size_t chunk = 3) {
  auto pos = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), pos, chunk](char* buf, std::size_t cap) -> ReadResult {
    if (*pos >= bytes.size()) return {0, kEOF};
    std::size_t n = std::min({cap, chunk, bytes.size() - *pos});
    bytes.copy(buf, n, *pos);
    *pos += n;
    return {n, {}};
  };
}

// Every data byte until the stream ends, and the error that ended it.
std::pair<std::string, std::string> drainAll(Reader& r) {
  std::string data;
  for (;;) {
    ByteResult b = r.ReadByte();
    if (!b.ok()) return {data, b.error};
    data.push_back(static_cast<char>(b.byte));
  }
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(TelnetNegotiate, WritesTwelveBytesInOneWrite) {
  struct Counting : Writer {
    std::vector<std::string> writes;
    WriteResult Write(std::string_view b) override {
      writes.emplace_back(b);
      return {b.size(), {}};
    }
  } sink;
  EXPECT_EQ(Negotiate(sink), "");
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0], bytes({255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 253, 31}));

  struct Failing : Writer {
    WriteResult Write(std::string_view) override { return {0, "broken pipe"}; }
  } failing;
  EXPECT_EQ(Negotiate(failing), "broken pipe");
}

struct FilterCase {
  const char* name;
  std::string input;
  std::string data;  // what the game sees
  WindowSizeResult win;
};

TEST(TelnetReader, FiltersCommandsAndTracksWindowSize) {
  const std::vector<FilterCase> cases = {
      {"plain bytes pass", "abc", "abc", {}},
      {"option request is dropped", bytes({255, 251, 24}) + "a", "a", {}},
      {"every verb takes one option byte", bytes({255, 252, 1, 255, 253, 1, 255, 254, 1}) + "x", "x", {}},
      {"escaped IAC is data", bytes({255, 255}), bytes({255}), {}},
      {"bare commands are ignored", bytes({255, 241, 255, 249}) + "z", "z", {}},
      {"window size", bytes({255, 250, 31, 0, 80, 0, 24, 255, 240}), "", {80, 24, true}},
      {"window size then data", bytes({255, 250, 31, 1, 0, 0, 50, 255, 240}) + "k", "k", {256, 50, true}},
      {"four-byte payload is ignored", bytes({255, 250, 31, 0, 80, 0, 255, 240}), "", {}},
      {"escaped 255 inside payload", bytes({255, 250, 31, 0, 255, 255, 0, 30, 255, 240}), "", {255, 30, true}},
      {"other subnegotiation ignored", bytes({255, 250, 24, 0, 'x', 't', 255, 240}) + "q", "q", {}},
      {"later report wins",
       bytes({255, 250, 31, 0, 80, 0, 24, 255, 240, 255, 250, 31, 0, 100, 0, 40, 255, 240}), "", {100, 40, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(sourceOf(c.input));
    auto [data, err] = drainAll(r);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(err, kEOF);
    WindowSizeResult win = r.WindowSize();
    EXPECT_EQ(win.known, c.win.known);
    EXPECT_EQ(win.width, c.win.width);
    EXPECT_EQ(win.height, c.win.height);

    // Pushed in a byte at a time, as the bytes arrive on the asynchronous side: commands cut
    // anywhere are carried over to the next arrival.
    Reader pushed;
    std::string got;
    for (char ch : c.input) {
      pushed.Feed(&ch, 1);
      for (int b; (b = pushed.TryReadByte()) >= 0;) got.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(got, c.data);
    EXPECT_EQ(pushed.WindowSize().width, c.win.width);
    EXPECT_EQ(pushed.WindowSize().known, c.win.known);
  }
}

TEST(TelnetReader, PushedBytesAreReadBeforeTheRawConnectionTakesOver) {
  // A window size report cut in two: its first half pushed, the rest on the connection.
  const std::string report = bytes({255, 250, 31, 0, 90, 0, 30, 255, 240});
  Reader r;
  r.Feed(("ab" + report.substr(0, 4)).data(), 6);
  EXPECT_EQ(r.TryReadByte(), 'a');
  EXPECT_TRUE(r.Buffered());
  EXPECT_EQ(r.TryReadByte(), 'b');
  EXPECT_EQ(r.TryReadByte(), -1);
  r.SetRawRead(sourceOf(report.substr(4) + "c"));
  auto [data, err] = drainAll(r);
  EXPECT_EQ(data, "c");
  EXPECT_EQ(err, kEOF);
  EXPECT_EQ(r.WindowSize().width, 90);
}

TEST(TelnetReader, AChangedWindowSizeCanWakeTheReaderAsAByte) {
  const std::string report80x24 = bytes({255, 250, 31, 0, 80, 0, 24, 255, 240});
  const std::string report100x40 = bytes({255, 250, 31, 0, 100, 0, 40, 255, 240});
  Reader r(sourceOf("a" + report80x24 + report80x24 + "b" + report100x40));
  r.resizeByte = 12;
  auto [data, err] = drainAll(r);
  // The first report and the change wake the reader; the same size again does not.
  EXPECT_EQ(data, "a\x0c" "b\x0c");
  EXPECT_EQ(r.WindowSize().width, 100);
}

TEST(TelnetReader, HalfReadCommandsEndWithTheConnectionError) {
  const std::vector<std::string> truncated = {
      bytes({255}),                       // IAC, then nothing
      bytes({255, 251}),                  // option verb without its option
      bytes({255, 250, 31, 0, 80}),       // subnegotiation never closed
      bytes({255, 250, 31, 0, 80, 255}),  // IAC inside payload, then nothing
  };
  for (const auto& input : truncated) {
    Reader r(sourceOf("a" + input));
    auto [data, err] = drainAll(r);
    EXPECT_EQ(data, "a");
    EXPECT_EQ(err, kEOF);
    EXPECT_FALSE(r.WindowSize().known);
  }

  // Errors other than end of stream are passed up unchanged.
  Reader broken([](char*, std::size_t) -> ReadResult { return {0, "connection reset by peer"}; });
  EXPECT_EQ(broken.ReadByte().error, "connection reset by peer");
}

// A read woken for the caller in the middle of a command resumes it: the window size sent
// around the interruption is still understood, and no option byte leaks out as data.
TEST(TelnetReader, AnInterruptedReadKeepsTheCommandItWasIn) {
  const std::vector<std::string> parts = {"a" + bytes({255, 250, 31, 0}), "", bytes({100, 0, 40, 255, 240}) + "b"};
  std::size_t next = 0;
  Reader r([&](char* buf, std::size_t cap) -> ReadResult {
    if (next == parts.size()) return {0, kEOF};
    const std::string& p = parts[next++];
    if (p.empty()) return {0, kInterrupted};
    std::size_t n = std::min(cap, p.size());
    std::copy_n(p.data(), n, buf);
    return {n, {}};
  });
  EXPECT_EQ(r.ReadByte().byte, 'a');
  EXPECT_EQ(r.ReadByte().error, kInterrupted);
  ByteResult b = r.ReadByte();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.byte, 'b');
  EXPECT_EQ(r.WindowSize().width, 100);
  EXPECT_EQ(r.WindowSize().height, 40);
}

TEST(TelnetReader, PushbackComesFirstAndOnce) {
  Reader r(sourceOf("bc"));
  r.pushback = 'a';
  auto [data, err] = drainAll(r);
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(r.pushback, -1);

  Reader high(sourceOf(""));
  high.pushback = 255;  // a pushed-back 255 is data, not the start of a command
  ByteResult b = high.ReadByte();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.byte, 255);
}

TEST(TelnetReader, ReadHandsOutOneByteAndNothingForAnEmptyBuffer) {
  int calls = 0;
  Reader r([&calls, src = sourceOf("xy")](char* buf, std::size_t cap) {
    ++calls;
    return src(buf, cap);
  });
  char buf[8] = {};
  ReadResult none = r.Read(buf, 0);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(calls, 0);

  ReadResult one = r.Read(buf, sizeof buf);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.count, 1u);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(r.Read(buf, sizeof buf).count, 1u);
  EXPECT_EQ(buf[0], 'y');
  EXPECT_EQ(r.Read(buf, sizeof buf).error, kEOF);
}

}  // namespace
}  // namespace tirn::telnet
