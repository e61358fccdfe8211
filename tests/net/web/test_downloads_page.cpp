/*
 * Pins down the HTML that downloadsListPage builds from a directory: which entries are listed,
 * what is shown for them, how names are escaped, and what an empty or unlistable directory gives.
 * The tests fill a fresh temporary directory, render the page and search the returned text, so the
 * expected pieces must match the markup byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "net/net_test_util.h"
#include "net/web/pages/downloads_page.h"

namespace tirn::web {
namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the page sees
// the complete file.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DownloadsPage, ListsRegularFilesOnlyWithSizeAndChecksum) {
  testing::TempDir dir;
  testing::TempDir elsewhere;
  // 1,572,864 bytes is 1.5 times 1,048,576, so the page must show 1.5 MB; the three bytes of the
  // next file round down to 0.0 MB.
  writeFile(dir.file("b build.zip"), std::string(1'572'864, 'x'));
  writeFile(dir.file("a.tar.gz"), "abc");
  writeFile(dir.file(".env"), "secret");
  ASSERT_EQ(::mkdir(dir.file("nested").c_str(), 0755), 0);
  writeFile(dir.file("nested") + "/inner.zip", "inner");
  // The link's target is a regular file with an ordinary name, so it would be listed if the page
  // followed links.
  writeFile(elsewhere.file("outside.txt"), "outside");
  ASSERT_EQ(::symlink(elsewhere.file("outside.txt").c_str(), dir.file("link.txt").c_str()), 0);

  PageResponse r = downloadsListPage(dir.file(""));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
  const std::string& page = r.body;

  const std::string a =
      R"(<li class=dl-item><a class=dl-name href="/downloads/a.tar.gz">a.tar.gz</a>)"
      R"(<span class=dl-meta>0.0 MB<br>md5 <code>900150983cd24fb0d6963f7d28e17f72</code></span></li>)";
  // Stops before the digest, as only the size and the encoded space matter for this file.
  const std::string b = R"(<li class=dl-item><a class=dl-name href="/downloads/b%20build.zip">b build.zip</a>)"
                        R"(<span class=dl-meta>1.5 MB<br>md5 <code>)";
  // Both finds must succeed before the positions are compared, because npos is the largest value
  // and would make the order check meaningless.
  ASSERT_NE(page.find(a), std::string::npos) << page;
  ASSERT_NE(page.find(b), std::string::npos) << page;
  // The file written first comes second on the page, so the order follows the names and not the
  // creation.
  EXPECT_LT(page.find(a), page.find(b));
  for (const char* hidden : {".env", "nested", "inner.zip", "link.txt", "outside"}) {
    EXPECT_EQ(page.find(hidden), std::string::npos) << hidden;
  }
  EXPECT_EQ(page.find("No builds available"), std::string::npos);
}

TEST(DownloadsPage, PageFrame) {
  testing::TempDir dir;
  const std::string page = downloadsListPage(dir.file("")).body;
  for (const char* piece : {"<title>TIRN — Download</title>", "<link rel=\"stylesheet\" href=\"/landing.css\">",
                            R"(<a href="/downloads" aria-current="page">Download</a>)", "<main class=dl>",
                            "<p class=dl-eyebrow>Take the dungeon with you</p>", "Download TIRN",
                            "Builds of tirn published by this server's operator, with their checksums. Alpha v0.1.0.",
                            "<p class=dl-disclaimer>"}) {
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
  }
}

TEST(DownloadsPage, EmptyDirectorySaysNoBuildsYet) {
  testing::TempDir dir;
  // A hidden file does not count as a build, so a directory with nothing else still gets the empty
  // message.
  writeFile(dir.file(".keep"), "");
  const std::string page = downloadsListPage(dir.file("")).body;
  EXPECT_NE(page.find("<p class=dl-empty>No builds available yet — check back soon.</p>"), std::string::npos);
  EXPECT_EQ(page.find("<ul class=dl-list>"), std::string::npos);
}

TEST(DownloadsPage, MarkupInFileNamesIsEscaped) {
  testing::TempDir dir;
  // The name needs both encodings: percent escapes inside the link, HTML entities in the visible
  // text.
  writeFile(dir.file(R"(<i>&"x'.bin)"), "1");
  const std::string page = downloadsListPage(dir.file("")).body;
  EXPECT_NE(page.find(R"(href="/downloads/%3Ci%3E%26%22x%27.bin">&lt;i&gt;&amp;&quot;x&#39;.bin</a>)"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<i>"), std::string::npos);
}

TEST(DownloadsPage, UnlistableDirectoryIs500) {
  testing::TempDir dir;
  writeFile(dir.file("plain-file"), "x");
  // One path does not exist and the other is a regular file; neither can be opened as a directory,
  // and both must give the same answer.
  for (const std::string& path : {dir.file("missing"), dir.file("plain-file")}) {
    PageResponse r = downloadsListPage(path);
    EXPECT_EQ(r.status, 500) << path;
    EXPECT_EQ(r.body, "downloads unavailable");
  }
}

}  // namespace
}  // namespace tirn::web
