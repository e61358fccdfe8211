#include <gtest/gtest.h>

#include <string>

#include "game/files/json_file.h"

namespace tirn {
namespace {

// Strings are copied in runs between the characters that need escaping; every kind of
// character must come out right at the start, inside and at the end of a run.
TEST(JSONWriter, WritesStringsWithTheirEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"quoted\" and back\\slash", R"("\"quoted\" and back\\slash")"},
      {"<b>Rats & Bats</b>", R"("\u003cb\u003eRats \u0026 Bats\u003c/b\u003e")"},
      {"tab\there\nnew line\r\b\f", R"("tab\there\nnew line\r\b\f")"},
      {std::string("\x01x\x1f", 3), R"("\u0001x\u001f")"},
      {"caf\xc3\xa9 \xe2\x98\xba", "\"caf\xc3\xa9 \xe2\x98\xba\""},    // UTF-8 kept as it is
      {"bad \xff byte\xc3", "\"bad \xef\xbf\xbd byte\xef\xbf\xbd\""},  // broken UTF-8 replaced
      {"\x7f", "\"\x7f\""},
  };
  for (const Case& c : cases) {
    JSONWriter w;
    w.value(c.in);
    EXPECT_EQ(w.take(), c.out) << c.in;
  }
  JSONWriter w;
  w.beginObject();
  w.key("a<b");
  w.value(std::string("x"));
  w.endObject();
  EXPECT_EQ(w.take(), R"({"a\u003cb":"x"})");
}

}  // namespace
}  // namespace tirn
