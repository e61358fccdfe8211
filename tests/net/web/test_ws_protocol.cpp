/*
 * Checks the helpers between a browser's messages and the games: reading client text, listing
 * games, cleaning names and keys, compressing frames, and judging origins and telnet addresses.
 * The helpers are called directly on literal or generated input, so no server runs and no socket
 * is opened. Case tables go through one loop that prints the failing input, while the game list
 * test builds up one registry step by step, so its calls must stay in order.
 */
#include "net/web/ws/ws_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "net/gzip_test_util.h"
#include "net/web/files/gzip.h"
#include "net/web/http/origin_check.h"
#include "net/web/web_server.h"

namespace tirn::web {
namespace {

TEST(ClientMessage, ReadsKeysWithoutRegardToCaseAndRefusesWrongKinds) {
  // "KEYS" fills keys despite its case, the unknown "extra" is skipped although it holds an array,
  // and a null name reads as the empty string.
  std::optional<wsClientMsg> m = ParseClientMessage(R"({"Type":"key","KEYS":"jj","extra":[1,2],"name":null})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, "key");
  EXPECT_EQ(m->keys, "jj");
  EXPECT_EQ(m->name, "");
  // One bad member refuses the whole message: a number as type or an array as keys gives no
  // result, just as text that is not a JSON object does. The last entry lacks its closing brace.
  for (const char* bad : {"", "nonsense", "[]", "\"key\"", R"({"type":5})", R"({"type":"key","keys":["j"]})",
                          R"({"type":"join")"}) {
    EXPECT_FALSE(ParseClientMessage(bad)) << bad;
  }
  // An object without a type still parses, so a caller has to handle an empty type as well as a
  // missing result.
  EXPECT_EQ(ParseClientMessage("{}")->type, "");
}

// Compressed watching is asked for by a JSON true alone; any other "gzip" is as if absent and
// never costs the message itself.
TEST(ClientMessage, GzipIsOnlyAJSONTrueAndAWrongKindReadsAsAbsent) {
  const struct {
    const char* gzip;  // the member's JSON, or null for none
    bool want;
  } cases[] = {{"true", true}, {nullptr, false}, {"false", false}, {"\"true\"", false}, {"1", false},
               {"null", false}, {"[true]", false}, {"{}", false}};
  for (const auto& c : cases) {
    std::string text = R"({"type":"watch","name":"Ann")";
    // The odd case of "GZip" is deliberate: this member is matched without regard to case too.
    if (c.gzip) text += std::string(R"(,"GZip":)") + c.gzip;
    text += "}";
    std::optional<wsClientMsg> m = ParseClientMessage(text);
    ASSERT_TRUE(m) << text;
    EXPECT_EQ(m->type, "watch") << text;
    EXPECT_EQ(m->name, "Ann") << text;
    EXPECT_EQ(m->gzip, c.want) << text;
  }
}

TEST(GameList, NullWhenEmptyAndWithoutTheBot) {
  Registry reg;
  EXPECT_EQ(gameListJSON(reg), R"({"type":"games","games":null})");
  // A registry holding just a bot game must still give null, not an empty array.
  reg.OpenKind("the-crypt", GameKind::Bot);
  EXPECT_EQ(gameListJSON(reg), R"({"type":"games","games":null})");
  reg.OpenKind("<b>", GameKind::Telnet);
  EXPECT_EQ(gameListJSON(reg), R"({"type":"games","games":[{"name":"\u003cb\u003e","kind":"telnet","depth":0,)"
                               R"("turn":0,"idleSeconds":0,"idle":false,"watchers":0}]})");
  reg.OpenKind("amy", GameKind::Web)->SetStatus(3, 120);
  std::string both = gameListJSON(reg);
  // Only a fragment is sought, so the order of the two listed games is left open.
  EXPECT_NE(both.find(R"({"name":"amy","kind":"web","depth":3,"turn":120,)"), std::string::npos) << both;
  EXPECT_EQ(both.find("the-crypt"), std::string::npos);
}

TEST(PlayerName, PrintableTrimmedAndCut) {
  // Bytes outside printable ASCII are dropped one by one: both bytes of the accented letter go,
  // and an escape sequence loses just its escape byte. A name with nothing left becomes
  // "wanderer". In the last case 23 letters and one space fill the 24 bytes, and trimming then
  // leaves 23.
  const std::pair<std::string, std::string> cases[] = {
      {"  Alice  ", "Alice"},
      {"", "wanderer"},
      {"   \t ", "wanderer"},
      {"Bob\x01\x7f\n", "Bob"},
      {"Zo\xc3\xab", "Zo"},
      {"\x1b[31mRed", "[31mRed"},
      {std::string(40, 'x'), std::string(24, 'x')},
      {"abcdefghijklmnopqrstuvw  yz", "abcdefghijklmnopqrstuvw"},  // cut at 24 bytes, then trimmed
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PlayerNameFrom(in), want) << in;
}

TEST(FirstKeys, CutsAtSixtyFourKeysCountingArrowsAsOne) {
  EXPECT_EQ(FirstKeys(std::string(100, '.')), std::string(64, '.'));
  EXPECT_EQ(FirstKeys("jjk"), "jjk");
  std::string arrows;
  for (int i = 0; i < 70; ++i) arrows += "\x1b[A";
  // 64 arrows of three bytes make 192 bytes. A cut at 64 bytes would instead keep 21 arrows and a
  // stray escape.
  EXPECT_EQ(FirstKeys(arrows).size(), 64u * 3);
  // With a limit of 3 the keys are a, b and the whole arrow, five bytes in all.
  EXPECT_EQ(FirstKeys("ab\x1b[Bcd", 3), "ab\x1b[B");
  EXPECT_EQ(FirstKeys("a\x1b", 5), "a\x1b");  // a lone escape is one key
}

TEST(GzipFrame, IsOneGzipMemberAtTheFastestLevel) {
  std::optional<std::string> z = gzipFrame(std::string(5000, 'a'));
  ASSERT_TRUE(z);
  // A gzip member has a 10-byte header and an 8-byte trailer, so 18 is the least possible size;
  // the check also guards the indexing below.
  ASSERT_GE(z->size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>((*z)[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>((*z)[1]), 0x8b);
  EXPECT_EQ((*z)[3], 0);  // no name, no comment
  EXPECT_EQ(static_cast<unsigned char>((*z)[8]), 4);  // XFL: the fastest compression
  EXPECT_LT(z->size(), 200u);
}

// Members made one after another on a thread share one compressor: each must come out as
// if it were the first, at its own level.
TEST(GzipFrame, MembersInARowAreIndependentOfEachOther) {
  const std::string a(3000, 'a'), b = "tirn " + std::string(4000, 'b');
  std::optional<std::string> first = gzipFrame(a);
  // Different data at another level goes in between, so a window or level left over from this call
  // would change the third member.
  std::optional<std::string> other = Gzip(b, 9);
  std::optional<std::string> again = gzipFrame(a);
  ASSERT_TRUE(first && other && again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(static_cast<unsigned char>((*other)[8]), 2);  // XFL: the smallest compression
  EXPECT_EQ(static_cast<unsigned char>((*again)[8]), 4);
}

// Frames of every shape come back byte for byte, with the header zlib writes at level 1
// (browsers and tools see the same member layout as before).
TEST(GzipFrame, InflatesToTheFrameWithZlibsFastHeader) {
  std::string frameLike = R"({"type":"frame","level":{"tiles":[)";
  for (int y = 0; y < 22; ++y) frameLike += "[" + std::string(159, y % 2 ? '1' : '0') + "],";
  frameLike += R"("name":"\u003cThe Crypt\u003e"}})";
  // Noise hardly compresses, so this input covers output about as large as the input, far beyond
  // one 64 KiB block.
  std::string noise(200'000, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat quickly: the lowest
    // merely alternates. The fixed start value gives the same noise on every run.
    c = static_cast<char>(x >> 24);
  }
  // The empty string is included because it too must yield a complete member rather than no
  // result.
  for (const std::string& in : {std::string(), std::string("x"), std::string(70'000, 'a'), frameLike, noise}) {
    std::optional<std::string> z = gzipFrame(in);
    ASSERT_TRUE(z) << in.size();
    std::optional<std::string> back = test::inflateGzipMember(*z);
    ASSERT_TRUE(back) << in.size();
    EXPECT_EQ(*back, in) << in.size();
    EXPECT_EQ(z->substr(0, 10), Gzip(in, 1)->substr(0, 10)) << in.size();
  }
  EXPECT_LT(gzipFrame(frameLike)->size(), frameLike.size() / 10);
}

TEST(OriginRule, SameHostByDefaultWiderByList) {
  OriginPolicy none;
  // Spaces and the trailing slash must not matter. An entry with a scheme admits that scheme
  // alone, while one without admits http and https, but only with its port.
  OriginPolicy list = ParseOriginList(" https://play.example/ , friend.example:8080,,");
  OriginPolicy any = ParseOriginList("*");
  struct Case {
    const OriginPolicy* policy;
    const char* origin;
    const char* host;
    bool want;
  };
  // By default the origin must be a bare scheme and host equal to the Host header, ignoring case;
  // a path, user part or missing scheme refuses it, and "null" fails even against a host of that
  // name. The star still refuses an empty or malformed origin.
  const Case cases[] = {
      {&none, "http://localhost:8080", "localhost:8080", true},
      {&none, "https://Game.Example", "game.example", true},
      {&none, "http://localhost:8081", "localhost:8080", false},
      {&none, "http://evil.example", "localhost:8080", false},
      {&none, "", "localhost:8080", false},
      {&none, "null", "null", false},
      {&none, "localhost:8080", "localhost:8080", false},
      {&none, "http://user@localhost:8080", "localhost:8080", false},
      {&none, "http://localhost:8080/path", "localhost:8080", false},
      {&none, "http://[::1]:8080", "[::1]:8080", true},
      {&list, "https://play.example", "localhost:8080", true},
      {&list, "http://play.example", "localhost:8080", false},
      {&list, "http://friend.example:8080", "localhost:8080", true},
      {&list, "https://friend.example:8080", "localhost:8080", true},
      {&list, "http://friend.example", "localhost:8080", false},
      {&any, "http://anything.example:1234", "localhost:8080", true},
      {&any, "", "localhost:8080", false},
      {&any, "garbage", "localhost:8080", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginAllowed(*c.policy, c.origin, c.host), c.want) << c.origin << " / " << c.host;
  }
}

TEST(TelnetPort, FromTheTelnetAddress) {
  // Text that yields no clear port comes back unchanged, such as "host:" with nothing after the
  // colon, or "a:b:c" with two colons and no brackets.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {":2323", "2323"}, {"2323", "2323"}, {"0.0.0.0:23", "23"}, {"[::1]:2323", "2323"},
      {"host:", "host:"}, {"a:b:c", "a:b:c"},
  };
  for (const auto& [addr, want] : cases) EXPECT_EQ(telnetPort(addr), want) << addr;
}

}  // namespace
}  // namespace tirn::web
