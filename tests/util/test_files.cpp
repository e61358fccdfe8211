#include "util/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "util/files_fixture.h"

namespace tirn {
namespace {

// Each replacement is a fresh file: a reader that holds the save open across later saves
// keeps reading the one version it opened, the save before the last stays as the spare, and
// nothing else is left in the folder. A spare or fresh-file leftover of another mode does
// not pass its mode on.
TEST(Files, ReplacingKeepsTheSpareAndNeverRewritesTheSavedFile) {
  for (bool syncFolder : {false, true}) {
    SCOPED_TRACE(syncFolder);
    testing_files::TempDir dir;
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
    EXPECT_EQ(testing_files::readFile(path), "{\"c\":3}");
    EXPECT_EQ(testing_files::readFile(spare), std::string(200000, 'b'));
    EXPECT_EQ(testing_files::fileMode(path), 0600u);
    EXPECT_EQ(testing_files::fileMode(spare), 0600u);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"f.json", "f.json.tmp"}));
  }
}

// A save that cannot be written leaves the save and its spare as they were, and no fresh
// file behind. (A folder in place of the fresh file's name stops the write even for root.)
TEST(Files, AFailedReplacementLeavesTheSaveAndSpareAlone) {
  testing_files::TempDir dir;
  const std::string path = dir.file("f.json");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string_view("one"), 0600, false), "");
  ASSERT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string_view("two"), 0600, false), "");
  ASSERT_EQ(::mkdir((path + ".new").c_str(), 0700), 0);
  std::string err = replaceFileKeepingSpare(path, path + ".tmp", std::string_view("three"), 0600, true);
  EXPECT_NE(err.find(path + ".new"), std::string::npos) << err;
  EXPECT_EQ(testing_files::readFile(path), "two");
  EXPECT_EQ(testing_files::readFile(path + ".tmp"), "one");
  ASSERT_EQ(::rmdir((path + ".new").c_str()), 0);
  EXPECT_EQ(replaceFileKeepingSpare(path, path + ".tmp", std::string_view("three"), 0600, true), "");
  EXPECT_EQ(testing_files::readFile(path), "three");
  EXPECT_EQ(testing_files::readFile(path + ".tmp"), "two");
}

}  // namespace
}  // namespace tirn
