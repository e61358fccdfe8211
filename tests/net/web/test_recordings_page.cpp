/*
 * Drives ServeRecordings with hand-built requests against a temporary save directory, for both
 * things it answers: a player's list of recordings and a single recording's file. The rest of the
 * request path is a name, or a name and a file. The name is reduced to a folder under
 * "recordings", while the page and its links keep it as typed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "net/net_test_util.h"
#include "net/web/pages/recordings_page.h"

namespace tirn::web {
namespace {

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The false stands for a server without downloads, which is why the page must carry no Download
// link.
HttpResponse get(const std::string& rest, const std::string& saveDir) {
  HttpRequest req;
  req.method = "GET";
  req.rest = rest;
  return ServeRecordings(req, saveDir, false);
}

class RecordingsPage : public ::testing::Test {
 protected:
  // mkdir creates one level at a time, so the parent folder has to come first.
  void SetUp() override {
    ASSERT_EQ(::mkdir(saves.file("recordings").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  }
  testing::TempDir saves;
  // Initialised from saves, so it must stay declared after it.
  const std::string folder = saves.file("recordings/ann");
};

TEST_F(RecordingsPage, NewestFirstWithDownloadAndReplayLinks) {
  writeFile(folder + "/ann-20261216-010000.webrec.gz", std::string(2048, 'w'));
  // Same second as the web recording, but the "-2" marks it as the later one. A plain descending
  // sort of the names would put it second, because '-' sorts before '.'.
  writeFile(folder + "/ann-20261216-010000-2.ttyrec.gz", "t2");
  writeFile(folder + "/ann-20261215-010000.ttyrec.gz", "t");
  writeFile(folder + "/notes.txt", "n");

  HttpResponse res = get("Ann", saves.file(""));
  ASSERT_EQ(res.status, 200u);
  EXPECT_EQ(res.Get("Content-Type"), "text/html; charset=utf-8");
  const std::string page(res.BodyView());
  const std::size_t second = page.find("ann-20261216-010000-2.ttyrec.gz");
  // The time and kind are matched across the tags between them, which ties both to the same row.
  const std::size_t web = page.find("2026-12-16 01:00:00 UTC</span><span class=rec-kind>web");
  const std::size_t old = page.find("2026-12-15 01:00:00 UTC</span><span class=rec-kind>telnet");
  // A missing piece would be npos and could still pass the order checks, so these stop the test.
  ASSERT_NE(second, std::string::npos) << page;
  ASSERT_NE(web, std::string::npos) << page;
  ASSERT_NE(old, std::string::npos) << page;
  EXPECT_LT(second, web);
  EXPECT_LT(web, old);
  // The ampersand between the parameters appears as an entity because the link sits in an HTML
  // attribute.
  EXPECT_NE(page.find(R"(href="/replay?name=Ann&amp;file=ann-20261216-010000.webrec.gz")"), std::string::npos) << page;
  EXPECT_NE(page.find(R"(href="/recordings/Ann/ann-20261215-010000.ttyrec.gz")"), std::string::npos) << page;
  EXPECT_EQ(page.find("file=ann-20261215"), std::string::npos) << "a telnet session has no browser replay";
  EXPECT_EQ(page.find("notes.txt"), std::string::npos);
  EXPECT_NE(page.find("2.0 KB"), std::string::npos);
  EXPECT_EQ(page.find(R"(href="/downloads")"), std::string::npos) << "no downloads on this server: no Download link";
}

TEST_F(RecordingsPage, NamesAreTextAndUnknownNamesAreNotFound) {
  // "b<img src=x>" sanitises to "bimgsrcx": its page exists but shows the name as text.
  ASSERT_EQ(::mkdir(saves.file("recordings/bimgsrcx").c_str(), 0755), 0);
  HttpResponse res = get("b<img src=x>", saves.file(""));
  ASSERT_EQ(res.status, 200u);
  const std::string page(res.BodyView());
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("b&lt;img src=x&gt;"), std::string::npos);
  // A folder that exists but holds no recordings is a normal page; only a folder that is not there
  // gives 404.
  EXPECT_NE(page.find("No recordings yet."), std::string::npos);

  testing::TempDir elsewhere;
  writeFile(elsewhere.file("eve-20261216-010000.webrec.gz"), "x");
  // The linked folder holds a properly named recording, so the 404s for "eve" can only come from
  // the link.
  ASSERT_EQ(::symlink(elsewhere.file("").c_str(), saves.file("recordings/eve").c_str()), 0);
  // Covers an unknown name, dot segments plain and encoded, an empty name with and without a file,
  // too many parts, and the linked folder.
  for (const std::string rest : {"nobody", "..", "%2e%2e", "", "/ann", "ann/x/y", "eve", "eve/eve-20261216-010000.webrec.gz"}) {
    SCOPED_TRACE(rest);
    EXPECT_EQ(get(rest, saves.file("")).status, 404u);
  }
}

TEST_F(RecordingsPage, ServesARecordingsFileOnly) {
  writeFile(folder + "/ann-20261216-010000.webrec.gz", "web bytes");
  // This file exists beside the recording, so its 404 below is owed to its name. The last request
  // is the reverse case: a well-formed name with no file behind it.
  writeFile(folder + "/notes.txt", "secret");
  HttpResponse res = get("ANN/ann-20261216-010000.webrec.gz", saves.file(""));
  ASSERT_EQ(res.status, 200u);
  EXPECT_EQ(res.Get("Content-Type"), "application/gzip");
  // The length of "web bytes"; for a file the answer states its size here.
  EXPECT_EQ(res.fileLength, 9u);
  EXPECT_EQ(get("ann/notes.txt", saves.file("")).status, 404u);
  EXPECT_EQ(get("ann/ann-20261216-010001.webrec.gz", saves.file("")).status, 404u);
}

}  // namespace
}  // namespace tirn::web
