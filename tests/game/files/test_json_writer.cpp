#include <gtest/gtest.h>

#include <string>

#include "game/files/json_file.h"
#include "util/files.h"
#include "util/files_fixture.h"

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

// Spliced texts are not copied into the writer: the pieces must give the same text as raw
// would, wherever a splice falls (first value, between members, last), and files written from
// the pieces (more of them than one system call takes, some empty) hold exactly that text.
TEST(JSONWriter, SplicedTextsComeOutInPlaceInTheTextAndInFiles) {
  std::vector<std::string> texts;
  for (int i = 0; i < 150; ++i) texts.push_back(i % 7 == 0 ? "{}" : "[" + std::string(i * 37, '1') + "]");
  auto build = [&](JSONWriter& w, bool splice) {
    w.beginArray();
    for (const std::string& t : texts) {
      if (splice) {
        w.splice(t);
      } else {
        w.raw(t);
      }
      if (t.size() % 3 == 0) w.value(std::string("between"));
    }
    w.endArray();
  };
  JSONWriter plain;
  build(plain, false);
  const std::string expected = plain.take();

  JSONWriter spliced;
  build(spliced, true);
  std::vector<std::string_view> pieces = spliced.pieces();
  EXPECT_GT(pieces.size(), 150u);
  std::string joined;
  for (std::string_view p : pieces) joined += p;
  EXPECT_EQ(joined, expected);

  testing_files::TempDir dir;
  const std::string path = dir.file("f.json");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string(500000, 'x'), 0600, false), "");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string(600000, 'y'), 0600, false), "");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", pieces, 0600, false), "");
  EXPECT_EQ(testing_files::readFile(path), expected);
  ASSERT_EQ(replaceFile(path, path + ".tmp", pieces, 0600, true), "");
  EXPECT_EQ(testing_files::readFile(path), expected);

  EXPECT_EQ(spliced.take(), expected);
  JSONWriter empty;
  EXPECT_EQ(empty.pieces(), std::vector<std::string_view>{""});
}

}  // namespace
}  // namespace tirn
