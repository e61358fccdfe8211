/*
 * Checks the MD5 hashing of files and the cache in front of it, which goes by path, modification
 * time and size, not by content. The cache tests set file times by hand and compare the returned
 * digest, or the number of entries, to tell a stored answer from a fresh hash. Callers pass the
 * stat result along with the path, so it has to be taken after the last change to the file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "net/net_test_util.h"
#include "net/web/files/file_checksums.h"

namespace tirn::web {
namespace {

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value; after a
// failure the caller gets a zeroed struct.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets the access and modification times alike. A failed assertion leaves only this helper, and
// the calling test goes on.
void setMtime(const std::string& path, time_t sec, long nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileChecksums, KnownDigests) {
  testing::TempDir dir;
  struct Case {
    std::string content;
    const char* md5;
  };
  // The last spans several read chunks.
  for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                        Case{"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
                        Case{std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"}}) {
    writeFile(dir.file("f"), c.content);
    EXPECT_EQ(hashFileMD5(dir.file("f")), c.md5) << c.content.size() << " bytes";
  }
}

TEST(FileChecksums, UnreadableGivesEmptyAndIsNotCached) {
  testing::TempDir dir;
  writeFile(dir.file("real"), "abc");
  // The target is readable and has a known digest, so an empty result shows that the link itself
  // is refused.
  ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  ChecksumCache cache;
  for (const std::string& path : {dir.file("missing"), dir.file("link"), dir.file("folder")}) {
    // Zeroed because lstat fills in nothing for the missing path; for the link it describes the
    // link and not its target.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    EXPECT_EQ(cache.Digest(path, st), "") << path;
  }
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(FileChecksums, KeyIsPathTimeInNanosecondsAndSize) {
  testing::TempDir dir;
  writeFile(dir.file("k"), "abc");
  setMtime(dir.file("k"), 1'700'000'000, 123'456'789);
  // 1,700,000,000 seconds times 10^9 plus 123,456,789 gives the middle part, and 3 is the size.
  // The path is taken as given, not from the file that was examined.
  EXPECT_EQ(ChecksumCache::Key("/x/k", statOf(dir.file("k"))), "/x/k|1700000000123456789|3");
}

TEST(FileChecksums, CachedUntilTimeOrSizeChanges) {
  testing::TempDir dir;
  const std::string path = dir.file("build.zip");
  ChecksumCache cache;
  constexpr time_t kThen = 1'700'000'000;
  struct Step {
    const char* content;  // written before the look-up; null leaves the bytes alone
    time_t mtime;
    const char* digest;
    // Entries in the cache after the step. It only grows here, since a new time or size adds an
    // entry beside the old ones.
    std::size_t cached;
    const char* why;
  };
  for (const Step& s : {
           Step{"abc", kThen, "900150983cd24fb0d6963f7d28e17f72", 1, "first view"},
           Step{"xyz", kThen, "900150983cd24fb0d6963f7d28e17f72", 1, "same size and time: the stored digest stands"},
           Step{nullptr, kThen + 1, "d16fb36f0911f878998c136191af705e", 2, "touched: hashed again"},
           Step{"abcd", kThen + 1, "e2fc714c4727ee9395f324cd2e7f331f", 3, "new size at the same time"},
       }) {
    if (s.content) writeFile(path, s.content);
    // Must follow the write, which sets the modification time to the present.
    setMtime(path, s.mtime, 0);
    EXPECT_EQ(cache.Digest(path, statOf(path)), s.digest) << s.why;
    EXPECT_EQ(cache.Size(), s.cached) << s.why;
  }
}

TEST(FileChecksums, ProcessWideCacheServesRepeatedViews) {
  testing::TempDir dir;
  const std::string path = dir.file("f");
  writeFile(path, "abc");
  const struct stat st = statOf(path);
  EXPECT_EQ(fileMD5(path, st), "900150983cd24fb0d6963f7d28e17f72");
  writeFile(path, "xyz");
  // Restores the nanoseconds too, as they are part of the key; with the same length of three bytes
  // the old digest is found again.
  setMtime(path, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  EXPECT_EQ(fileMD5(path, statOf(path)), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace tirn::web
