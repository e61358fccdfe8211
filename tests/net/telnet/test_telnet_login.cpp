/*
 * Runs the telnet password prompt on scripted input and checks the password returned, the echo
 * written and the bytes left in the reader for the game.
 */
#include "net/telnet/telnet_login.h"

#include <gtest/gtest.h>

#include "util/writer.h"

namespace tirn {
namespace {

using namespace std::string_literals;

TEST(PromptPassword, EchoesOnlyTheLineEndAndKeepsAnOverlongPasswordTooLong) {
  struct Case {
    std::string what, input;
    // Empty when input ends before a line end, which differs from the empty string an empty line
    // gives.
    std::optional<std::string> password;
    std::string rest;  // what the reader hands out afterwards
  };
  const std::string tooLong(kMaxPasswordBytes + 50, 'x');
  // The s suffix keeps the NUL inside the string. In the erase case, "pax" loses x, then a, and w
  // makes "pw".
  const std::vector<Case> cases = {
      {"CR LF", "open sesame\r\nj", "open sesame", "j"},
      {"CR NUL", "pw\r\0k"s, "pw", "k"},
      {"a key right after CR is kept", "pw\rq", "pw", "q"},
      {"backspace and delete erase", "pax\b\x7fw\n", "pw", ""},
      {"control bytes are dropped", "p\x01w\x1b\n", "pw", ""},
      {"empty line", "\r\n", "", ""},
      {"input ends first", "half", std::nullopt, ""},
      {"too long stays too long", tooLong + "\r\n", std::string(kMaxPasswordBytes + 1, 'x'), ""},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    telnet::Reader reader([&](char* buf, std::size_t cap) -> telnet::ReadResult {
      if (pos == c.input.size()) return {0, telnet::kEOF};
      std::size_t n = std::min(cap, c.input.size() - pos);
      c.input.copy(buf, n, pos);
      pos += n;
      return {n, {}};
    });
    StringWriter echo;
    EXPECT_EQ(promptPassword(echo, reader, "Password: "), c.password) << c.what;
    EXPECT_EQ(echo.data, c.password ? "Password: \r\n" : "Password: ") << c.what;
    std::string rest;
    // Drains the same reader, since a byte examined after CR must still come out here unless it
    // was LF or NUL.
    for (telnet::ByteResult b = reader.ReadByte(); b.ok(); b = reader.ReadByte()) rest.push_back(static_cast<char>(b.byte));
    EXPECT_EQ(rest, c.rest) << c.what;
  }
}

}  // namespace
}  // namespace tirn
