/*
 * Covers the serving of static entries and the parts around it: byte ranges, conditional requests,
 * gzip, content types, the route table and HTTP dates. The serving tests build an entry with
 * makeEntry and a request with get, hand both to ServeEntry and check the status, headers and body
 * of the answer.
 */
#include "net/web/files/static_files.h"

#include <gtest/gtest.h>

#include "net/web/http/router.h"

namespace tirn::web {
namespace {

// The name decides the content type and whether the entry may be compressed, so a test picks its
// behaviour through the extension. The quotes are part of the tag, and the fixed time lets the
// conditions table ask for moments just before and after it.
std::unique_ptr<StaticEntry> makeEntry(std::string_view bytes, std::string_view name) {
  auto entry = std::make_unique<StaticEntry>();
  StaticEntry& e = *entry;
  e.bytes = bytes;
  e.contentType = ContentTypeFor(name);
  e.etag = "\"tag\"";
  e.modified = 1000000000;
  e.lastModified = FormatHttpDate(e.modified);
  e.compressible = IsTextAsset(name);
  return entry;
}

// An empty range stands for a request without one, which gets the whole file.
HttpRequest get(std::string_view range = {}) {
  HttpRequest r;
  r.method = "GET";
  r.range = range;
  return r;
}

TEST(StaticEntry, RangesTable) {
  const std::string bytes = "0123456789";
  auto entry = makeEntry(bytes, "clip.wav");
  StaticEntry& e = *entry;
  struct Case {
    const char* range;
    unsigned status;
    // Null for 416, where the body is not compared.
    const char* body;          // for 200 and 206
    const char* contentRange;  // "" : none
  };
  // The file has 10 bytes, so the last position is 9. An end beyond it is cut back ("7-100" gives
  // 7-9), and a suffix counts from the end: "-3" starts at 10 - 3 = 7, and "-30" covers everything
  // yet is still a 206. A well-formed range that selects no byte is a 416, while one that is
  // malformed or backwards is ignored and gives a plain 200.
  const Case cases[] = {
      {"", 200, "0123456789", ""},
      {"bytes=0-0", 206, "0", "bytes 0-0/10"},
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=7-100", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"BYTES = 1-1", 200, "0123456789", ""},  // not the form: ignored
      {"bytes=10-", 416, nullptr, "bytes */10"},
      {"bytes=-0", 416, nullptr, "bytes */10"},
      {"bytes=5-2", 200, "0123456789", ""},
      {"bytes=0-1,3-4", 200, "0123456789", ""},  // several ranges: the whole file
      {"items=0-1", 200, "0123456789", ""},
      {"bytes=a-b", 200, "0123456789", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    HttpResponse r = ServeEntry(get(c.range), e, "no-cache");
    EXPECT_EQ(r.status, c.status);
    if (c.body) {
      EXPECT_EQ(r.BodyView(), c.body);
    }
    EXPECT_EQ(r.Get("Content-Range"), c.contentRange);
  }
}

TEST(StaticEntry, ConditionsTable) {
  const std::string bytes = "<html>hello</html>";
  auto entry = makeEntry(bytes, "page.html");
  StaticEntry& e = *entry;
  struct Case {
    const char* method;
    const char* ifNoneMatch;
    const char* ifModifiedSince;
    unsigned status;
  };
  // Named variables, because the table keeps pointers into these strings and temporaries would be
  // gone before the loop.
  std::string same = FormatHttpDate(1000000000);
  std::string later = FormatHttpDate(1000000500);
  std::string earlier = FormatHttpDate(999999999);
  // The tag comparison is weak, so the W/ prefix makes no difference, and one match in a list is
  // enough. For dates, a copy as new as the file or newer gives 304; a date that cannot be parsed
  // is ignored.
  const Case cases[] = {
      {"GET", "\"tag\"", "", 304},
      {"HEAD", "\"tag\"", "", 304},
      {"GET", "W/\"tag\"", "", 304},
      {"GET", "\"other\", \"tag\"", "", 304},
      {"GET", "*", "", 304},
      {"GET", "\"other\"", "", 200},
      {"GET", "", same.c_str(), 304},
      {"GET", "", later.c_str(), 304},
      {"GET", "", earlier.c_str(), 200},
      {"GET", "", "yesterday", 200},
      {"GET", "\"other\"", same.c_str(), 200},  // the tag decides when both are sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.ifNoneMatch + " " + c.ifModifiedSince);
    HttpRequest req = get();
    req.method = c.method;
    req.ifNoneMatch = c.ifNoneMatch;
    req.ifModifiedSince = c.ifModifiedSince;
    HttpResponse r = ServeEntry(req, e, "no-cache");
    EXPECT_EQ(r.status, c.status);
    // Checked for both statuses, as a 304 must carry the same validator and caching headers as the
    // full answer.
    EXPECT_EQ(r.Get("ETag"), "\"tag\"");
    EXPECT_EQ(r.Get("Cache-Control"), "no-cache");
    if (c.status == 304) {
      EXPECT_TRUE(r.BodyView().empty());
    }
  }
}

TEST(StaticEntry, GzipOnlyForTextThatAsksForIt) {
  std::string text(4000, 'a');
  auto pageEntry = makeEntry(text, "app.js");
  StaticEntry& page = *pageEntry;
  HttpRequest req = get();
  // The client prefers br, but gzip is acceptable at any weight above zero.
  req.acceptEncoding = "br;q=1, gzip;q=0.5";
  HttpResponse z = ServeEntry(req, page, {});
  EXPECT_EQ(z.Get("Content-Encoding"), "gzip");
  // The compressed bytes differ from the plain ones, so they need a tag of their own.
  EXPECT_EQ(z.Get("ETag"), "\"tag-gz\"");
  EXPECT_LT(z.BodyView().size(), text.size());
  // Compressed once: the second answer shares the first one's bytes.
  EXPECT_EQ(ServeEntry(req, page, {}).BodyView().data(), z.BodyView().data());

  // A weight of zero is a refusal however many decimals it is written with.
  for (const char* refuse : {"", "identity", "gzip;q=0", "gzip; q=0.000", "deflate"}) {
    req.acceptEncoding = refuse;
    EXPECT_EQ(ServeEntry(req, page, {}).Get("Content-Encoding"), "") << refuse;
  }
  req.acceptEncoding = "gzip";
  req.range = "bytes=0-9";
  EXPECT_EQ(ServeEntry(req, page, {}).status, 206u);  // a range is served from the plain bytes

  // The same bytes as the script above, so only the name can account for the difference.
  std::string wav(4000, 'a');
  auto clipEntry = makeEntry(wav, "x.wav");
  StaticEntry& clip = *clipEntry;
  req.range = {};
  HttpResponse r = ServeEntry(req, clip, {});
  EXPECT_EQ(r.Get("Content-Encoding"), "");
  // This answer does not depend on Accept-Encoding, so caches need not keep variants.
  EXPECT_EQ(r.Get("Vary"), "");
}

TEST(ContentType, ByExtension) {
  // The extension is matched without regard to case. A name with no dot, or with only a leading
  // one, has no extension and gets the generic type.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},   {"a/b/render.js", "text/javascript; charset=utf-8"},
      {"landing.css", "text/css; charset=utf-8"},   {"x.JSON", "application/json"},
      {"guide.md", "text/markdown; charset=utf-8"}, {"logo.svg", "image/svg+xml"},
      {"logo.png", "image/png"},                    {"hit.wav", "audio/wav"},
      {"theme.mp3", "audio/mpeg"},                  {"font.woff2", "font/woff2"},
      {"README", "application/octet-stream"},       {".bashrc", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(ContentTypeFor(name), type) << name;
}

// A path ending in a slash owns everything below it, and the longest match wins; other paths match
// exactly. So "/play/" is not "/play" but falls to the root with "play/" left over, and "/sounds"
// redirects to the subtree of that name.
TEST(Router, ExactSubtreeAndRedirect) {
  Router r;
  auto tag = [](std::string t) { return [t](const HttpRequest&) { return TextResponse(200, t); }; };
  r.Add("/play", tag("play"));
  // Added before the longer "/sounds/combat/", which must win all the same.
  r.Add("/sounds/", tag("sounds"));
  r.Add("/sounds/combat/", tag("combat"));
  r.Add("/", tag("root"));
  struct Case {
    const char* path;
    const char* route;  // "" : a redirect
    // What is left after the matched route, or the redirect's target when the route is empty.
    const char* rest;
  };
  const Case cases[] = {
      {"/play", "/play", ""},           {"/play/", "/", "play/"},        {"/playx", "/", "playx"},
      {"/sounds/", "/sounds/", ""},     {"/sounds/a.wav", "/sounds/", "a.wav"},
      {"/sounds/combat/x", "/sounds/combat/", "x"},
      {"/sounds", "", "/sounds/"},      {"/sounds/combat", "", "/sounds/combat/"},
      {"/", "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RouteMatch m = r.Find(c.path);
    if (*c.route) {
      ASSERT_TRUE(m.route);
      EXPECT_EQ(m.route->path, c.route);
      EXPECT_EQ(m.rest, c.rest);
    } else {
      EXPECT_FALSE(m.route);
      EXPECT_EQ(m.redirect, c.rest);
    }
  }
}

TEST(HttpDate, FormatsAndParsesTheThreeForms) {
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // The two-digit year 94 has to be read as 1994.
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  // This form pads a one-digit day with a second space and names no zone; it is read as GMT.
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
  EXPECT_EQ(ParseHttpDate("yesterday"), -1);
}

}  // namespace
}  // namespace tirn::web
