#pragma once
// The request and answer records the routes work with. They hold no Beast types, so the
// routes, the file server and their tests compile without the HTTP library's headers; the
// connection code fills a request from the parsed message and writes the answer out.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tirn::web {

struct HttpRequest {
  std::string_view method;  // "GET", "HEAD", ...
  std::string path;         // decoded and cleaned (see path_clean.h)
  std::string rest;         // for a subtree route: the path below its prefix, without a leading "/"
  std::string_view query;   // raw, without the "?"
  std::string client;       // the client's canonical address; behind a trusted proxy, the one it names
  // Request headers the routes look at; empty when absent.
  std::string_view host;
  std::string_view origin;
  std::string_view acceptEncoding;
  std::string_view range;
  std::string_view ifRange;
  std::string_view ifNoneMatch;
  std::string_view ifModifiedSince;
  // The address of the connection's peer (no port), and whether the request speaks for
  // another client (it carries X-Forwarded-For, Forwarded or X-Real-IP, as a proxy adds).
  std::string_view peer;
  bool forwarded = false;

  bool head() const { return method == "HEAD"; }
};

// A part of a file on disk, streamed out in chunks by the connection.
struct FileSlice {
  int fd = -1;  // owned: closed with the last copy of the slice
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct OpenFile {
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order written
  // The body: built for this answer, shared with a cache, or bytes that live for the whole
  // process (the built-in files).
  std::variant<std::string, std::shared_ptr<const std::string>, std::string_view> body;
  std::shared_ptr<OpenFile> file;  // when set, the body is file bytes [fileOffset, +fileLength)
  std::uint64_t fileOffset = 0;
  std::uint64_t fileLength = 0;
  bool headOnly = false;  // a HEAD answer: headers as for GET, no body bytes
  bool close = false;     // the connection ends after this answer

  void Set(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  // The header's value, or "" (tests and the connection's logging).
  std::string_view Get(std::string_view name) const;
  std::string_view BodyView() const;
  std::uint64_t ContentLength() const { return file ? fileLength : BodyView().size(); }
};

// Plain-text answers: the text plus a line feed, "text/plain; charset=utf-8".
HttpResponse TextResponse(unsigned status, std::string_view text);
// "404 page not found".
HttpResponse NotFound();
// A redirect to `location` (with the query appended when there is one).
HttpResponse Redirect(std::string location, std::string_view query);
// A fixed body with its type and, unless empty, its cache rule.
HttpResponse BodyResponse(std::string body, std::string_view contentType, std::string_view cacheControl = {});

// The status line and headers of an answer as sent, Date and Content-Length included
// (Content-Length is left out for statuses that carry no body).
std::string SerializeHead(const HttpResponse& res, unsigned version, bool keepAlive);

// Time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") and back; ParseHttpDate gives -1
// for text that is not an HTTP date.
std::string FormatHttpDate(std::int64_t unixSeconds);
std::int64_t ParseHttpDate(std::string_view text);

}  // namespace tirn::web
