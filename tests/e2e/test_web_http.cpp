// The web server's HTTP side, over real sockets against the real program: every route's
// status and headers, ranges and conditional requests, and attempts to reach files outside
// a route's root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "e2e/web_client.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the whole
// file is on disk before the next step asks the server for it. Binary mode keeps the bytes as
// given, which matters where a reply body is compared with them. An open that fails is not
// reported here; it shows up later as a wrong status.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One row of a route table for checkRoutes. The struct is an aggregate, so a row may stop early
// and the fields left out are empty strings. Beware that an empty cacheControl is not a wildcard
// like the other empty fields: it is compared with the header as it stands.
struct RouteCase {
  std::string target;
  unsigned status;
  std::string contentType;   // "" : not checked
  std::string cacheControl;  // "-" : must be absent
  std::string body;          // "" : not checked
  std::string location = {};
};

// Fetches each target in turn and compares the reply with its row. The EXPECT checks let the
// remaining rows run after a mismatch, and the trace names the target that failed.
void checkRoutes(int port, const std::vector<RouteCase>& cases) {
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = Get(port, c.target);
    // ASSERT returns from this helper only: the remaining rows are skipped, but the calling test
    // carries on with its own checks.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, c.status);
    if (!c.contentType.empty()) {
      EXPECT_EQ(r.header("content-type"), c.contentType);
    }
    if (c.cacheControl == "-") {
      EXPECT_FALSE(r.has("cache-control")) << r.header("cache-control");
    } else {
      EXPECT_EQ(r.header("cache-control"), c.cacheControl);
    }
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    if (!c.location.empty()) {
      EXPECT_EQ(r.header("location"), c.location);
    }
  }
}

// 31536000 seconds is 365 days. The sound and music rows expect this value, and so does the 304
// answer for a clip.
const std::string kImmutable = "public, max-age=31536000, immutable";
const std::string kHTML = "text/html; charset=utf-8";
const std::string kJSON = "application/json";

// Started without options, the server must report telnet, downloads and contact as disabled, and
// /downloads must look like an unknown page.
TEST(WebHttp, RoutesOfAWebServerAlone) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  // Two rules are easy to miss in the table. The redirect from /index.html keeps the query, so
  // ?x=1 ends up at /?x=1. Redirects and errors carry no cache-control at all, also under /sounds,
  // where a missing clip must not get the year-long lifetime of a real one.
  checkRoutes(server.port(), {
      {"/", 200, kHTML, "no-cache, no-store, must-revalidate"},
      {"/index.html", 301, "", "-", "", "/"},
      {"/index.html?x=1", 301, "", "-", "", "/?x=1"},
      {"/play", 200, kHTML, "no-cache"},
      {"/render/render.js", 200, "text/javascript; charset=utf-8", "no-cache, no-store, must-revalidate"},
      {"/scoreboard", 200, kHTML, "-"},
      {"/telnet", 200, kJSON, "no-cache", R"({"enabled":false})"},
      {"/downloads-enabled", 200, kJSON, "no-cache", R"({"enabled":false})"},
      {"/downloads", 404, "", "-", "404 page not found\n"},
      {"/contact", 200, kJSON, "no-cache", R"({"enabled":false})"},
      {"/scores", 200, kJSON, "no-cache", "[]"},
      {"/soundmanifest", 200, kJSON, "-"},
      {"/debugframe", 200, kJSON, "-"},
      {"/docs", 200, kHTML, "-"},
      {"/sounds", 301, "", "-", "", "/sounds/"},
      {"/sounds/", 200, kHTML, kImmutable},
      {"/sounds/combat", 301, "", "-", "", "/sounds/combat/"},
      {"/sounds/combat/hit__sword_1.wav", 200, "audio/wav", kImmutable},
      {"/sounds/combat/nothing.wav", 404, "", "-", "404 page not found\n"},
      {"/music", 301, "", "-", "", "/music/"},
      {"/music/theme.mp3", 200, "audio/mpeg", kImmutable},
      {"/no-such-page", 404, "", "-", "404 page not found\n"},
      {"/ws", 400, "", "-"},
  });
  // The debug page comes with the browser client; until then its failure answer stands.
  Reply debug = Get(server.port(), "/debug");
  // Both outcomes are accepted, but each is pinned: a 500 must carry exactly this text, and
  // anything else must be a 200 HTML page.
  if (debug.status == 500) {
    EXPECT_EQ(debug.body, "debug view unavailable\n");
  } else {
    EXPECT_EQ(debug.status, 200u);
    EXPECT_EQ(debug.header("content-type"), kHTML);
  }
  EXPECT_NE(Get(server.port(), "/soundmanifest").body.find("\"hit\""), std::string::npos);
  EXPECT_NE(Get(server.port(), "/").body.find("<html"), std::string::npos);
  // With downloads off, the documentation must not offer a link that would lead to a 404. The next
  // test checks that the link appears once they are on.
  EXPECT_EQ(Get(server.port(), "/docs").body.find(R"(<a href="/downloads">Download</a>)"), std::string::npos);
}

TEST(WebHttp, RoutesWithTelnetAndDownloads) {
  // Declared before the server, so it is destroyed after it: locals go in reverse order, and the
  // folder object outlives the process that serves from it.
  TempDir dist;
  writeFile(dist.file("tirn-linux-amd64.tar.gz"), std::string(3000, 'x'));
  // The test picks the port itself because the /telnet answer must repeat that number as a JSON
  // string.
  int telnet = freePort();
  WebServerRun server({"-serve", "127.0.0.1:" + std::to_string(telnet), "-dist", dist.path(), "-contact",
                       "https://example.org/about?a=1&b=2"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  checkRoutes(server.port(), {
      {"/telnet", 200, kJSON, "no-cache", R"({"enabled":true,"port":")" + std::to_string(telnet) + "\"}"},
      {"/downloads-enabled", 200, kJSON, "no-cache", R"({"enabled":true})"},
      {"/downloads", 200, kHTML, "-"},
      {"/downloads/tirn-linux-amd64.tar.gz", 200, "application/gzip", "no-cache", std::string(3000, 'x')},
      {"/downloads/missing.zip", 404, "", "-"},
      {"/contact", 200, kJSON, "no-cache",
       R"({"enabled":true,"address":"https://example.org/about?a=1\u0026b=2","href":"https://example.org/about?a=1\u0026b=2"})"},
  });
  EXPECT_NE(Get(server.port(), "/downloads").body.find("tirn-linux-amd64.tar.gz"), std::string::npos);
  EXPECT_NE(Get(server.port(), "/docs").body.find(R"(<a href="/downloads">Download</a>)"), std::string::npos);
}

TEST(WebHttp, RangesConditionsCompressionAndHead) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  // Sharing the connection is itself a check: a 304 or HEAD reply that wrongly sent body bytes
  // would leave them in the stream, where they would spoil the reading of the next reply.
  HttpConn c(server.port());  // one keep-alive connection carries every request
  const std::string clip = "/sounds/combat/death__fall_1.wav";
  Reply whole = c.Send("GET", clip);
  ASSERT_EQ(whole.status, 200u);
  // A reference into whole, so whole must stay unchanged for as long as the later checks compare
  // against bytes.
  const std::string& bytes = whole.body;
  std::string size = std::to_string(bytes.size());
  std::string etag = whole.header("etag");
  ASSERT_FALSE(etag.empty());
  // A weak tag would begin with W/ instead of the quote. If-Range, used below, works only with
  // strong tags.
  EXPECT_EQ(etag.front(), '"');  // strong
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");

  // Both ends of a byte range are included: 100-199 is 200 - 100 = 100 bytes, hence substr(100,
  // 100). The clip has to be at least 200 bytes long for this.
  Reply part = c.Send("GET", clip, {{"Range", "bytes=100-199"}});
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.header("content-range"), "bytes 100-199/" + size);
  EXPECT_EQ(part.body, bytes.substr(100, 100));

  // Without a first position the number is a count from the end, so this asks for the last 10
  // bytes, not for bytes 0 to 10.
  Reply tail = c.Send("GET", clip, {{"Range", "bytes=-10"}});
  EXPECT_EQ(tail.status, 206u);
  EXPECT_EQ(tail.body, bytes.substr(bytes.size() - 10));

  // The last valid position is size - 1, so a range starting at size is the nearest one that
  // cannot be met. The 416 answer still tells the client the real length after the star.
  Reply beyond = c.Send("GET", clip, {{"Range", "bytes=" + size + "-"}});
  EXPECT_EQ(beyond.status, 416u);
  EXPECT_EQ(beyond.header("content-range"), "bytes */" + size);

  // The If-Range tag does not match the file, so the Range must be ignored and the whole clip
  // sent. A 206 here would let a client join pieces of two different versions.
  Reply stale = c.Send("GET", clip, {{"Range", "bytes=0-9"}, {"If-Range", "\"old\""}});
  EXPECT_EQ(stale.status, 200u);
  EXPECT_EQ(stale.body.size(), bytes.size());

  Reply same = c.Send("GET", clip, {{"If-None-Match", etag}});
  EXPECT_EQ(same.status, 304u);
  EXPECT_TRUE(same.body.empty());
  EXPECT_EQ(same.header("cache-control"), kImmutable);

  // Sending back the server's own date tests the boundary: an equal time counts as not modified.
  // The next request uses a date older than the clip, which must bring the full reply again.
  Reply unchanged = c.Send("GET", clip, {{"If-Modified-Since", whole.header("last-modified")}});
  EXPECT_EQ(unchanged.status, 304u);
  Reply changed = c.Send("GET", clip, {{"If-Modified-Since", "Thu, 01 Jan 1998 00:00:00 GMT"}});
  EXPECT_EQ(changed.status, 200u);

  // HEAD must announce the length that GET would send, yet send no body.
  Reply head = c.Send("HEAD", clip);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("content-length"), size);
  EXPECT_TRUE(head.body.empty());

  // Text assets: gzip when accepted, the same bytes once unpacked, a tag of their own.
  Reply plain = c.Send("GET", "/");
  Reply packed = c.Send("GET", "/", {{"Accept-Encoding", "gzip, deflate"}});
  EXPECT_EQ(packed.header("content-encoding"), "gzip");
  // The plain reply needs Vary as well as the packed one. Otherwise a cache that stored one form
  // could hand it to a client that asked for the other.
  EXPECT_EQ(packed.header("vary"), "Accept-Encoding");
  EXPECT_EQ(plain.header("vary"), "Accept-Encoding");
  EXPECT_FALSE(plain.has("content-encoding"));
  EXPECT_EQ(gunzip(packed.body), plain.body);
  // A strong tag stands for exact bytes, and the two forms differ in theirs. The line after this
  // one checks that the packed tag is recognised when the packed form is asked for again.
  EXPECT_NE(packed.header("etag"), plain.header("etag"));
  EXPECT_EQ(c.Send("GET", "/", {{"Accept-Encoding", "gzip"}, {"If-None-Match", packed.header("etag")}}).status, 304u);
  // A quality of 0 means the coding is refused, so merely finding the word gzip in the header is
  // not enough.
  EXPECT_FALSE(c.Send("GET", "/", {{"Accept-Encoding", "gzip;q=0"}}).has("content-encoding"));
  // Sound clips are not compressed.
  EXPECT_FALSE(c.Send("GET", clip, {{"Accept-Encoding", "gzip"}}).has("content-encoding"));
}

TEST(WebHttp, DownloadsRangesAndConditions) {
  TempDir dist;
  std::string data;
  // The letters repeat every 26 bytes, so a slice that is off by a few bytes differs from the
  // expected one. Byte 70000, for example, is 'i', since 70000 % 26 is 8.
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  writeFile(dist.file("build.bin"), data);
  WebServerRun server({"-dist", dist.path()});
  ASSERT_TRUE(server.Ready()) << server.Log();
  HttpConn c(server.port());
  Reply whole = c.Send("GET", "/downloads/build.bin");
  ASSERT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.body, data);  // several chunks
  // 140009 - 70000 + 1 = 70010 bytes, starting and ending well inside the file.
  Reply part = c.Send("GET", "/downloads/build.bin", {{"Range", "bytes=70000-140009"}});
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, data.substr(70000, 70010));
  EXPECT_EQ(c.Send("GET", "/downloads/build.bin", {{"If-None-Match", whole.header("etag")}}).status, 304u);
}

// Every trick must fail to reach the secret outside the roots; the status says how.
TEST(WebHttp, TraversalAttemptsNeverLeaveTheirRoot) {
  TempDir outside;
  const std::string secret = "SECRET-OUTSIDE-THE-ROOT";
  writeFile(outside.file("secret.txt"), secret);
  TempDir dist;
  writeFile(dist.file("ok.txt"), "fine");
  // The files refused by name or place hold the secret too, so serving one of them trips the body
  // search as well as the status check.
  writeFile(dist.file(".hidden"), secret);
  fs::create_directory(dist.file("sub"));
  writeFile(dist.file("sub/inner.txt"), secret);
  // The paths that lead through these links contain no dots to climb with, so checking the text of
  // the request cannot catch them; the server has to notice the links themselves.
  fs::create_symlink(outside.file("secret.txt"), dist.file("link.txt"));
  fs::create_symlink(outside.path(), dist.file("linkdir"));

  WebServerRun server({"-dist", dist.path()});
  ASSERT_TRUE(server.Ready()) << server.Log();
  // Relative depth from the downloads folder to the outside secret, for ../ tricks.
  std::string up = "../../../../../../../..";
  // The pieces are joined without a separator, so this counts on the outside path starting with a
  // slash. Climbing above the file system root stays at the root, so eight steps may be more than
  // needed.
  std::string rel = up + outside.file("secret.txt");
  struct Trick {
    std::string target;
    unsigned status;
  };
  // The statuses follow a pattern. Targets that hold a parent step, a backslash or a zero byte
  // once decoded, or an escape that cannot be decoded, get 400. Targets that decode to an ordinary
  // name which is not served get 404.
  const std::vector<Trick> tricks = {
      {"/downloads/ok.txt", 200},  // the control: a plain file is served
      {"/downloads/" + rel, 400},
      {"/downloads/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e" + outside.file("secret.txt"), 400},
      {"/downloads/..%2f..%2f..%2f..%2f..%2f..%2f..%2f..%2f" + outside.file("secret.txt").substr(1), 400},
      {"/downloads/%252e%252e/%252e%252e/secret.txt", 404},  // decoded once: a literal "%2e%2e"
      {"/downloads/..%5c..%5csecret.txt", 400},
      {"/downloads/ok.txt%00.png", 400},
      {"/downloads/.hidden", 404},
      {"/downloads/sub/inner.txt", 404},
      {"/downloads/sub/", 404},
      {"/downloads/sub", 404},
      {"/downloads/link.txt", 404},
      {"/downloads/linkdir/secret.txt", 404},
      {"/downloads/", 404},  // never a listing
      {"/" + rel, 400},
      {"/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd", 400},
      {"/sounds/../guides/players-guide.md", 400},
      {"/sounds/%2e%2e/guides/players-guide.md", 400},
      {"/sounds/..%2fguides/players-guide.md", 400},
      {"/sounds/%252e%252e/guides/players-guide.md", 404},
      {"/guides/players-guide.md", 404},  // the asset root is the web folder only
      {"/sounds/combat/..\\..\\guides\\players-guide.md", 400},
      {"/sounds/combat/hit__sword_1.wav%00", 400},
      {"/%zz", 400},
  };
  for (const Trick& t : tricks) {
    SCOPED_TRACE(t.target);
    Reply r = Get(server.port(), t.target);
    ASSERT_TRUE(r.ok);
    // The bodies are searched whatever the status was, so a secret leaking through an error page
    // fails too.
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(r.body.find(secret), std::string::npos);
    EXPECT_EQ(r.body.find("Player's Guide"), std::string::npos);
  }
}

TEST(WebHttp, RunDumpsAreServedFromTheirFolderOnly) {
  TempDir outside;
  const std::string secret = "SECRET-OUTSIDE-THE-MORGUE";
  writeFile(outside.file("secret.txt"), secret);
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  // The server has to exist first because it supplies the save folder.
  const std::string saves = server.saveDir();
  const std::string morgue = saves + "/morgue";
  // These files are made while the server is already running, so the control row also shows that a
  // new dump is served without a restart.
  fs::create_directories(morgue + "/sub");
  writeFile(morgue + "/ann-20261216-010203.txt", "Tirn run dump\n");
  writeFile(morgue + "/.hidden", secret);
  writeFile(morgue + "/sub/inner.txt", secret);
  // It lies exactly one level above the dumps, so a single ../ that got through would reach it.
  writeFile(saves + "/ann.json", secret);  // a save beside the folder
  fs::create_symlink(outside.file("secret.txt"), morgue + "/link.txt");
  fs::create_symlink(outside.path(), morgue + "/linkdir");

  struct Trick {
    std::string target;
    unsigned status;
  };
  const std::vector<Trick> tricks = {
      {"/morgue/ann-20261216-010203.txt", 200},  // the control
      {"/morgue/../ann.json", 400},
      {"/morgue/%2e%2e/ann.json", 400},
      {"/morgue/..%2fann.json", 400},
      {"/morgue/%252e%252e/ann.json", 404},
      {"/morgue/..%5cann.json", 400},
      {"/morgue/ann-20261216-010203.txt%00.png", 400},
      {"/morgue/.hidden", 404},
      {"/morgue/sub/inner.txt", 404},
      {"/morgue/sub", 404},
      {"/morgue/link.txt", 404},
      {"/morgue/linkdir/secret.txt", 404},
      {"/morgue/", 404},  // never a listing
      {"/morgue/nobody-20000101-000000.txt", 404},
  };
  for (const Trick& t : tricks) {
    SCOPED_TRACE(t.target);
    Reply r = Get(server.port(), t.target);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(r.body.find(secret), std::string::npos);
  }
  Reply dump = Get(server.port(), "/morgue/ann-20261216-010203.txt");
  EXPECT_EQ(dump.body, "Tirn run dump\n");
  EXPECT_EQ(dump.header("content-type"), "text/plain; charset=utf-8");
}

TEST(WebHttp, MalformedRequestIsRefusedAndOthersGoOn) {
  WebServerRun server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  // Opened and used before the bad connections, so the later request on it shows that an
  // established client survives them.
  HttpConn other(server.port());
  EXPECT_EQ(other.Send("GET", "/telnet").status, 200u);
  HttpConn bad(server.port());
  // No request line can be read from this, so the server answers 400 and closes rather than look
  // for a next request in the same stream.
  Reply r = bad.SendRaw("GARBAGE \x01\x02 nonsense\r\n\r\n");
  EXPECT_EQ(r.status, 400u);
  EXPECT_TRUE(bad.ClosedByServer());
  HttpConn huge(server.port());
  // The request is well formed; the 20000-byte header alone makes it fail, with its own status.
  Reply big = huge.SendRaw("GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(20000, 'a') + "\r\n\r\n");
  EXPECT_EQ(big.status, 431u);
  EXPECT_TRUE(huge.ClosedByServer());
  EXPECT_EQ(other.Send("GET", "/telnet").status, 200u);  // the keep-alive neighbour is unaffected
  Reply post = other.Send("POST", "/play", {{"Content-Length", "0"}});
  EXPECT_EQ(post.status, 405u);
  HttpConn body(server.port());
  // Send is given only the header that announces 70000 bytes and no body, so the refusal must come
  // from the announced length. Closing follows because the stream can no longer be split into
  // requests.
  EXPECT_EQ(body.Send("POST", "/play", {{"Content-Length", "70000"}}).status, 413u);
  EXPECT_TRUE(body.ClosedByServer());
}

TEST(WebHttp, ASaveFolderThatCannotBeMadeIsRefused) {
  TempDir dir;
  // A regular file used as a parent folder makes creating plain-file/saves fail whatever the
  // permissions are.
  writeFile(dir.file("plain-file"), "x");
  Program p({"-webserve", "127.0.0.1:" + std::to_string(freePort()), "-savedir", dir.file("plain-file/saves")},
            "/dev/null", dir.file("err.log"));
  // The program must end by itself with code 2, and its message must name both the option and the
  // path.
  EXPECT_EQ(p.Wait(), 2);
  EXPECT_NE(p.Err().find("-savedir " + dir.file("plain-file/saves") + ": cannot make the folder"), std::string::npos)
      << p.Err();
}

}  // namespace
