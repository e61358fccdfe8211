// A player's recordings over real sockets against the real program: the list page, the
// files with their tags and ranges, the replay page, and attempts to reach anything outside
// a player's recordings folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/recording_file.h"
#include "e2e/web_client.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Binary mode matters here because the gzip bytes are later compared with what the server sends.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Recordings {
  std::string folder;
  std::string web;  // the web session's gzip bytes
};

// Puts one web and one telnet session of the same player into the save folder, the web one a day
// newer. The file names carry the player and the time, and the tests expect both back from the
// server. The exact web bytes are returned so that downloads can be compared with them.
Recordings makeRecordings(const std::string& saves) {
  Recordings r;
  r.folder = saves + "/recordings/ann";
  fs::create_directories(r.folder);
  r.web = gzipRecords({{100, 0, R"({"type":"frame","frameNumber":1})"}, {101, 500000, R"({"type":"frame","frameNumber":2})"}});
  writeFile(r.folder + "/ann-20261216-010203.webrec.gz", r.web);
  writeRecording(r.folder + "/ann-20261215-080000.ttyrec.gz", {{5, 0, "\x1b[2Jhello"}});
  return r;
}

TEST(WebRecordings, ListPageFileAndReplayPage) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  // Written after the server is up, so the page must find recordings that appear while it runs.
  Recordings rec = makeRecordings(server.saveDir());

  // Asked for with a capital although the folder is ann: the name must be folded before the folder
  // is looked up.
  Reply list = Get(server.port(), "/recordings/Ann");
  ASSERT_EQ(list.status, 200u);
  EXPECT_EQ(list.header("content-type"), "text/html; charset=utf-8");
  // The time shown follows from the file name: ann-20261216-010203 becomes 2026-12-16 01:02:03.
  const std::size_t web = list.body.find("2026-12-16 01:02:03 UTC");
  const std::size_t telnet = list.body.find("2026-12-15 08:00:00 UTC");
  ASSERT_NE(web, std::string::npos) << list.body;
  ASSERT_NE(telnet, std::string::npos) << list.body;
  // Order on the page is tested by comparing text positions, so a smaller offset means nearer the
  // top.
  EXPECT_LT(web, telnet) << "newest first";
  // Inside the HTML the ampersand has to be escaped. The link also keeps the name as it was typed,
  // Ann and not ann.
  EXPECT_NE(list.body.find("/replay?name=Ann&amp;file=ann-20261216-010203.webrec.gz"), std::string::npos);
  EXPECT_EQ(Get(server.port(), "/recordings/ann/").status, 200u);

  Reply file = Get(server.port(), "/recordings/Ann/ann-20261216-010203.webrec.gz");
  ASSERT_EQ(file.status, 200u);
  EXPECT_EQ(file.body, rec.web);
  EXPECT_EQ(file.header("content-type"), "application/gzip");
  EXPECT_FALSE(file.has("content-encoding")) << "the browser must see the gzip bytes themselves";
  const std::string tag = file.header("etag");
  ASSERT_FALSE(tag.empty());
  // The tag was obtained under Ann and is sent under ann, so both spellings must give the same
  // tag.
  EXPECT_EQ(Get(server.port(), "/recordings/ann/ann-20261216-010203.webrec.gz", {{"If-None-Match", tag}}).status, 304u);
  Reply part = Get(server.port(), "/recordings/ann/ann-20261216-010203.webrec.gz", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, rec.web.substr(0, 10));

  Reply replay = Get(server.port(), "/replay?name=ann&file=ann-20261216-010203.webrec.gz");
  EXPECT_EQ(replay.status, 200u);
  EXPECT_NE(replay.body.find("/replay.js"), std::string::npos);
}

TEST(WebRecordings, NothingOutsideAPlayersRecordingsIsReached) {
  TempDir outside;
  const std::string secret = "SECRET-OUTSIDE-THE-RECORDINGS";
  writeFile(outside.file("secret.webrec.gz"), secret);
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string saves = server.saveDir();
  Recordings rec = makeRecordings(saves);
  writeFile(saves + "/ann.json", secret);
  // The planted files hold the secret, and each breaks one rule: a wrong name, a leading dot, a
  // folder instead of a file, a link, another player's file.
  writeFile(rec.folder + "/notes.txt", secret);
  writeFile(rec.folder + "/.ann-20261216-010203.webrec.gz", secret);
  fs::create_directories(rec.folder + "/ann-20261217-000000.webrec.gz");  // a folder with a recording's name
  writeFile(rec.folder + "/ann-20261217-000000.webrec.gz/inner", secret);
  // The name is a proper recording name, so a check of names alone would let this link through.
  fs::create_symlink(outside.file("secret.webrec.gz"), rec.folder + "/ann-20261218-000000.webrec.gz");
  fs::create_directories(saves + "/recordings/bob");
  writeFile(saves + "/recordings/bob/bob-20261216-010203.webrec.gz", secret);
  fs::create_symlink(outside.path(), saves + "/recordings/eve");  // a player's folder that is a link
  // Without this copy the request for eve's file would give 404 simply because nothing was there.
  // Now the link leads to a real file with a fitting name, and the 404 means the link was refused.
  fs::copy_file(outside.file("secret.webrec.gz"), outside.file("eve-20261216-010203.webrec.gz"));

  struct Trick {
    std::string target;
    unsigned status;
  };
  // As a rule 400 answers a decoded parent step, backslash or zero byte, and 404 a name that is
  // merely not served. Escapes are decoded once: %252e%252e%252f becomes the literal text
  // %2e%2e%2f, which climbs nowhere.
  const std::vector<Trick> tricks = {
      {"/recordings/ann/ann-20261216-010203.webrec.gz", 200},  // the control
      {"/recordings/nobody", 404},
      {"/recordings/nobody/nobody-20261216-010203.webrec.gz", 404},
      {"/recordings/ann/ann-20990101-000000.webrec.gz", 404},
      {"/recordings/ann/notes.txt", 404},
      {"/recordings/ann/.ann-20261216-010203.webrec.gz", 404},
      {"/recordings/ann/ann-20261217-000000.webrec.gz", 404},
      {"/recordings/ann/ann-20261217-000000.webrec.gz/inner", 404},
      {"/recordings/ann/ann-20261218-000000.webrec.gz", 404},
      {"/recordings/ann/bob-20261216-010203.webrec.gz", 404},
      {"/recordings/eve", 404},
      {"/recordings/eve/eve-20261216-010203.webrec.gz", 404},
      {"/recordings/ann/../../ann.json", 400},
      {"/recordings/ann/%2e%2e/%2e%2e/ann.json", 400},
      {"/recordings/ann/..%2f..%2fann.json", 400},
      {"/recordings/%2e%2e", 400},
      {"/recordings/ann/%252e%252e%252f%252e%252e%252fann.json", 404},
      {"/recordings/%252e%252e%252fbob", 404},
      {"/recordings/..%5cbob", 400},
      {"/recordings/ann/ann-20261216-010203.webrec.gz%00.txt", 400},
      {"/recordings/ann%00/ann-20261216-010203.webrec.gz", 400},
      {"/recordings/.", 404},
      {"/recordings/", 404},
      {"/recordings/" + std::string(4000, 'a'), 404},
      {"/recordings/" + std::string(24, 'a') + "/" + std::string(24, 'a') + "-20261216-010203.webrec.gz", 404},
  };
  for (const Trick& t : tricks) {
    // One target is over 4000 characters long, so the trace is cut to keep failure messages
    // readable.
    SCOPED_TRACE(t.target.substr(0, 120));
    Reply r = Get(server.port(), t.target);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(r.body.find(secret), std::string::npos);
  }
  // The player's own names: bob's list holds bob's file, ann's never does.
  Reply bob = Get(server.port(), "/recordings/bob");
  EXPECT_EQ(bob.status, 200u);
  // Bob's file holds the secret text too, but being listed under his own name is correct. Only
  // ann's page and paths must not lead to it.
  EXPECT_NE(bob.body.find("bob-20261216-010203.webrec.gz"), std::string::npos);
  EXPECT_EQ(Get(server.port(), "/recordings/ann").body.find("bob-"), std::string::npos);
}

}  // namespace
