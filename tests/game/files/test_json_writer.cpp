#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "game/files/json_file.h"
#include "game/persist_fixture.h"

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

  testing_persist::TempDir dir;
  const std::string path = dir.file("f.json");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string(500000, 'x'), 0600, false), "");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string(600000, 'y'), 0600, false), "");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", pieces, 0600, false), "");
  EXPECT_EQ(testing_persist::readFile(path), expected);
  ASSERT_EQ(replaceFile(path, path + ".tmp", pieces, 0600, true), "");
  EXPECT_EQ(testing_persist::readFile(path), expected);

  EXPECT_EQ(spliced.take(), expected);
  JSONWriter empty;
  EXPECT_EQ(empty.pieces(), std::vector<std::string_view>{""});
}

// Each replacement is a fresh file: a reader that holds the save open across later saves
// keeps reading the one version it opened, the save before the last stays as the spare, and
// nothing else is left in the folder. A spare or fresh-file leftover of another mode does
// not pass its mode on.
TEST(JSONFile, ReplacingKeepsTheSpareAndNeverRewritesTheSavedFile) {
  for (bool syncFolder : {false, true}) {
    SCOPED_TRACE(syncFolder);
    testing_persist::TempDir dir;
    const std::string path = dir.file("f.json");
    const std::string spare = path + ".tmp";
    ASSERT_EQ(writeFileInPlace(spare, std::string(1000, 'z'), 0644), "");
    ASSERT_EQ(writeFileInPlace(path + ".new", "left by a crash", 0644), "");
    const std::string first(300000, 'a');
    ASSERT_EQ(replaceFileKeepingSpare(path, spare, first, 0600, syncFolder), "");
    int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(replaceFileKeepingSpare(path, spare, std::string(200000, 'b'), 0600, syncFolder), "");
    ASSERT_EQ(replaceFileKeepingSpare(path, spare, std::string_view("{\"c\":3}"), 0600, syncFolder), "");
    std::string seen(first.size() + 1, '\0');
    ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    ASSERT_EQ(n, static_cast<ssize_t>(first.size()));
    seen.resize(static_cast<std::size_t>(n));
    EXPECT_TRUE(seen == first) << "the file a reader held open was written over";
    EXPECT_EQ(testing_persist::readFile(path), "{\"c\":3}");
    EXPECT_EQ(testing_persist::readFile(spare), std::string(200000, 'b'));
    EXPECT_EQ(testing_persist::fileMode(path), 0600u);
    EXPECT_EQ(testing_persist::fileMode(spare), 0600u);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"f.json", "f.json.tmp"}));
  }
}

// A save that cannot be written leaves the save and its spare as they were, and no fresh
// file behind. (A folder in place of the fresh file's name stops the write even for root.)
TEST(JSONFile, AFailedReplacementLeavesTheSaveAndSpareAlone) {
  testing_persist::TempDir dir;
  const std::string path = dir.file("f.json");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string_view("one"), 0600, false), "");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string_view("two"), 0600, false), "");
  ASSERT_EQ(::mkdir((path + ".new").c_str(), 0700), 0);
  std::string err = replaceFileKeepingSpare(path, path + ".tmp", std::string_view("three"), 0600, true);
  EXPECT_NE(err.find(path + ".new"), std::string::npos) << err;
  EXPECT_EQ(testing_persist::readFile(path), "two");
  EXPECT_EQ(testing_persist::readFile(path + ".tmp"), "one");
  ASSERT_EQ(::rmdir((path + ".new").c_str()), 0);
  EXPECT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string_view("three"), 0600, true), "");
  EXPECT_EQ(testing_persist::readFile(path), "three");
  EXPECT_EQ(testing_persist::readFile(path + ".tmp"), "two");
}

}  // namespace
}  // namespace tirn
