/*
 * Turns a request path into a complete response, either from the asset tree built into the program
 * or from one folder on disk. Both routes describe the chosen bytes in a FileMeta and pass it to
 * plan(), which settles conditions and ranges; the caller then attaches the body, or returns at
 * once when the status needs none. The asset map is filled in the constructor and only read
 * afterwards, while the gzip and in-memory copies are made lazily under once flags, so threads can
 * share entries. FileMeta holds views, so the strings behind it must outlive the call to plan().
 */
#include "net/web/files/static_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "assets/asset_tree.h"
#include "net/web/files/gzip.h"
#include "net/web/files/md5_hex.h"
#include "net/web/http/path_clean.h"
#include "net/web/pages/site_page.h"
#include "util/strings.h"

namespace tirn::web {
namespace {

// Cutting to the last segment first keeps a dot in a folder name from counting: "a.b/readme" has
// no extension. A leading dot starts none either, so ".profile" gives "" and "x.tar.gz" gives
// "gz".
std::string_view extensionOf(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// True when the Accept-Encoding list names gzip with a weight above zero.
bool acceptsGzip(std::string_view header) {
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view item = TrimSpaces(header.substr(0, comma));
    // The header is advanced before the item is examined, so the "continue" below cannot loop
    // forever. Without a comma the substr above took everything, and the empty view ends the loop.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    std::size_t semi = item.find(';');
    std::string_view coding = TrimSpaces(item.substr(0, semi));
    if (!EqualsIgnoringCase(coding, "gzip") && !EqualsIgnoringCase(coding, "x-gzip")) continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = TrimSpaces(item.substr(semi + 1));
    // A parameter that is not a weight does not withdraw the offer, so it counts as acceptance.
    // The first item naming gzip decides; later ones are not looked at.
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') return true;
    std::string_view q = TrimSpaces(param.substr(2));
    // q=0, q=0.0, q=0.000 refuse; anything else accepts.
    bool zero = !q.empty() && q[0] == '0';
    // Follows the text instead of converting it: "0.00" stays zero to the end and refuses, while
    // "0.5" stops being zero at the 5 and accepts.
    for (std::size_t i = 1; zero && i < q.size(); ++i) zero = q[i] == '.' || q[i] == '0';
    return !zero;
  }
  // A bare "*" does not count as naming gzip, so such a client gets the plain bytes.
  return false;
}

// If-None-Match: "*" or a list of tags; compared weakly (a W/ prefix is ignored).
bool noneMatchHits(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view tag = TrimSpaces(header.substr(0, comma));
    // Splitting at each comma cannot cut a tag made here, since those hold only hex digits,
    // decimal digits, dashes and "gz" between their quotes.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

// A start and a count, not the inclusive first and last positions HTTP writes; parseRange converts
// one way and plan() converts back for Content-Range.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// None means the header is ignored and the whole file goes out with 200; Unsatisfiable means it
// was understood but selects no byte, which becomes 416.
enum class RangeKind { None, Satisfiable, Unsatisfiable };

bool parseNumber(std::string_view s, std::uint64_t& out) {
  // Nineteen digits are at most 9999999999999999999, which still fits in 64 bits, so the loop
  // cannot overflow. Leading zeros count towards the limit. On failure `out` may hold a partial
  // value.
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// One "bytes=first-last", "bytes=first-" or "bytes=-suffix" range. Lists of ranges and
// ranges that do not parse are ignored (the whole file is sent), as HTTP allows.
RangeKind parseRange(std::string_view header, std::uint64_t size, ByteRange& out) {
  header = TrimSpaces(header);
  if (header.size() < 6 || !EqualsIgnoringCase(header.substr(0, 6), "bytes=")) return RangeKind::None;
  std::string_view bounds = TrimSpaces(header.substr(6));
  if (bounds.find(',') != std::string_view::npos) return RangeKind::None;
  std::size_t dash = bounds.find('-');
  if (dash == std::string_view::npos) return RangeKind::None;
  std::string_view a = TrimSpaces(bounds.substr(0, dash));
  std::string_view b = TrimSpaces(bounds.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  // With no first position the number is a count from the end. For a file of 1000 bytes "-200"
  // gives offset 800, length 200, and "-5000" is cut to the whole file.
  if (a.empty()) {
    if (!parseNumber(b, last)) return RangeKind::None;
    if (last == 0 || size == 0) return RangeKind::Unsatisfiable;
    std::uint64_t n = std::min(last, size);
    out = {size - n, n};
    return RangeKind::Satisfiable;
  }
  if (!parseNumber(a, first)) return RangeKind::None;
  if (b.empty()) {
    // An open end means the last byte. The zero for an empty file avoids wrapping below zero; the
    // check against `size` then reports it as unsatisfiable.
    last = size == 0 ? 0 : size - 1;
  } else if (!parseNumber(b, last) || last < first) {
    return RangeKind::None;
  }
  // Must come before the next line: once `first` is below `size`, the size is at least 1 and `size
  // - 1` cannot wrap. "900-2000" of 1000 bytes then becomes offset 900, length 100.
  if (first >= size) return RangeKind::Unsatisfiable;
  last = std::min(last, size - 1);
  out = {first, last - first + 1};
  return RangeKind::Satisfiable;
}

// What every static answer shares, before the body is attached.
struct FileMeta {
  // The length of the representation being sent, so the compressed length when `gzip` is set.
  // Ranges and Content-Range are worked out from it.
  std::uint64_t size = 0;
  std::string_view contentType;
  std::string_view etag;
  std::int64_t modified = 0;
  std::string_view lastModified;
  bool vary = false;  // the answer depends on Accept-Encoding
  bool gzip = false;  // the representation chosen is the gzip one
};

// Used for 304 as well as for full answers, so a client that revalidates gets the same tag, date
// and caching rules as with the body.
void setCommonHeaders(HttpResponse& r, const FileMeta& m, std::string_view cacheControl) {
  if (!cacheControl.empty()) r.Set("Cache-Control", std::string(cacheControl));
  r.Set("ETag", std::string(m.etag));
  if (!m.lastModified.empty()) r.Set("Last-Modified", std::string(m.lastModified));
  if (m.vary) r.Set("Vary", "Accept-Encoding");
}

// Decides the answer for a representation of `m.size` bytes. On 200 and 206 the range of
// bytes to send is left in `out`; other statuses come back complete.
HttpResponse plan(const HttpRequest& req, const FileMeta& m, std::string_view cacheControl, ByteRange& out) {
  HttpResponse r;
  bool cacheable = req.method == "GET" || req.head();
  bool notModified = false;
  // If-None-Match takes precedence: when it is present and misses, If-Modified-Since is not
  // consulted, because a date in whole seconds could hide a change the tag shows.
  if (!req.ifNoneMatch.empty()) {
    notModified = cacheable && noneMatchHits(req.ifNoneMatch, m.etag);
  } else if (!req.ifModifiedSince.empty() && cacheable && !m.lastModified.empty()) {
    std::int64_t since = ParseHttpDate(req.ifModifiedSince);
    // ParseHttpDate returns -1 for an unreadable date, which must not count as a match; the file
    // is then sent as if no condition had been given.
    notModified = since >= 0 && m.modified <= since;
  }
  if (notModified) {
    r.status = 304;
    setCommonHeaders(r, m, cacheControl);
    return r;
  }

  r.Set("Content-Type", std::string(m.contentType));
  r.Set("Accept-Ranges", "bytes");
  if (m.gzip) r.Set("Content-Encoding", "gzip");
  setCommonHeaders(r, m, cacheControl);
  // The whole representation is the default, so each return with status 200 below leaves a usable
  // range for the caller.
  out = {0, m.size};

  // A range counts only for GET, and with If-Range only while the client's copy is current.
  bool rangeApplies = !req.range.empty() && req.method == "GET" && !m.gzip &&
                      (req.ifRange.empty() || req.ifRange == m.etag || req.ifRange == m.lastModified);
  if (!rangeApplies) return r;
  ByteRange br;
  switch (parseRange(req.range, m.size, br)) {
    case RangeKind::None:
      return r;
    case RangeKind::Unsatisfiable: {
      // A fresh response replaces `r`, so the file's type and tag do not end up on the error text.
      // The "*" form tells the client the real size.
      HttpResponse bad = TextResponse(416, "invalid range: failed to overlap");
      bad.Set("Content-Range", "bytes */" + std::to_string(m.size));
      return bad;
    }
    case RangeKind::Satisfiable:
      break;
  }
  r.status = 206;
  // HTTP counts the last byte inclusively: offset 800 and length 200 of 1000 give "bytes
  // 800-999/1000". A satisfiable range has at least one byte, so the subtraction cannot wrap.
  r.Set("Content-Range", "bytes " + std::to_string(br.offset) + "-" + std::to_string(br.offset + br.length - 1) +
                             "/" + std::to_string(m.size));
  out = br;
  return r;
}

std::string contentTag(std::string_view bytes) {
  return "\"" + Md5HexOf(bytes) + "-" + std::to_string(bytes.size()) + "\"";
}

// If the executable cannot be examined the current time stands in, so the date then changes with
// each start while the content tags stay the same.
std::int64_t programModified() {
  struct stat st {};
  if (::stat("/proc/self/exe", &st) == 0) return static_cast<std::int64_t>(st.st_mtime);
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

HttpResponse folderListing(std::string_view folder, std::string_view cacheControl) {
  std::string body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const std::string& name : assets::ListDir(folder)) {
    std::string shown = name;
    std::string child = folder.empty() ? name : std::string(folder) + "/" + name;
    if (assets::IsDir(child)) shown.push_back('/');
    // The link is relative and escaped as a URL segment, the visible name as HTML. Relative links
    // only resolve below this folder when the page's own URL ends in "/", which ServeBuiltinTree
    // ensures by redirecting.
    body += "<a href=\"" + pathSegmentEscape(name) + (assets::IsDir(child) ? "/" : "") + "\">" + htmlEscape(shown) +
            "</a>\n";
  }
  body += "</pre>\n";
  return BodyResponse(std::move(body), "text/html; charset=utf-8", cacheControl);
}

}  // namespace

std::string_view ContentTypeFor(std::string_view fileName) {
  struct Kind {
    const char* ext;
    const char* type;
  };
  static const Kind kinds[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"md", "text/markdown; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
  };
  std::string_view ext = extensionOf(fileName);
  for (const Kind& k : kinds) {
    if (EqualsIgnoringCase(ext, k.ext)) return k.type;
  }
  return "application/octet-stream";
}

bool IsTextAsset(std::string_view fileName) {
  std::string_view ext = extensionOf(fileName);
  for (const char* e : {"html", "htm", "js", "mjs", "css", "json", "md", "svg"}) {
    if (EqualsIgnoringCase(ext, e)) return true;
  }
  return false;
}

std::shared_ptr<const std::string> StaticEntry::Gzipped() const {
  // Threads that arrive during the first compression wait for it. A failure also uses up the flag,
  // so null is remembered and later requests get the plain bytes without trying again.
  std::call_once(gzOnce_, [this] {
    if (std::optional<std::string> z = Gzip(bytes, 9)) gz_ = std::make_shared<const std::string>(std::move(*z));
  });
  return gz_;
}

std::string StaticEntry::GzipETag() const {
  // The tag of the compressed form differs from the plain one: they are different bytes.
  std::string tag = etag;
  // Inserts before the closing quote, so "abc-12" in quotes becomes "abc-12-gz" in quotes. This
  // relies on the tag being quoted and not empty.
  tag.insert(tag.size() - 1, "-gz");
  return tag;
}

std::shared_ptr<OpenFile> StaticEntry::AsFile() const {
  std::call_once(fileOnce_, [this] {
    int fd = ::memfd_create("tirn-asset", MFD_CLOEXEC);
    if (fd < 0) return;
    // The descriptor gets its owner at once, so the early returns below close it. `file_` is set
    // only after the last byte is written, so a partly filled file is never handed out.
    auto f = std::make_shared<OpenFile>(fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      // An interrupted write is repeated. A short write just moves `done` forward, and the loop
      // carries on from there.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
    file_ = std::move(f);
  });
  return file_;
}

HttpResponse ServeEntry(const HttpRequest& req, const StaticEntry& entry, std::string_view cacheControl) {
  FileMeta m;
  m.contentType = entry.contentType;
  m.modified = entry.modified;
  m.lastModified = entry.lastModified;
  m.vary = entry.compressible;
  std::shared_ptr<const std::string> gz;
  std::string gzTag;
  // A request with a Range header gets the plain form, because plan() does not apply ranges to a
  // compressed body. Vary is still set from `compressible`, so caches keep the two forms apart.
  if (entry.compressible && req.range.empty() && acceptsGzip(req.acceptEncoding)) gz = entry.Gzipped();
  if (gz) {
    // `gzTag` is declared outside this block because `m.etag` only points into it and is read
    // later by plan().
    gzTag = entry.GzipETag();
    m.gzip = true;
    m.etag = gzTag;
    m.size = gz->size();
  } else {
    m.etag = entry.etag;
    m.size = entry.bytes.size();
  }
  ByteRange br;
  HttpResponse r = plan(req, m, cacheControl, br);
  r.headOnly = req.head();
  if (r.status != 200 && r.status != 206) return r;
  if (gz) {
    r.body = std::move(gz);
  } else if (std::shared_ptr<OpenFile> f = br.length >= kSendfileFrom ? entry.AsFile() : nullptr) {
    r.file = std::move(f);
    r.fileOffset = br.offset;
    r.fileLength = br.length;
  } else {
    // Reached for short ranges, even of large files, and when the in-memory file could not be
    // made. The body is a view into the entry, not a copy, so the entry's bytes must outlive the
    // response.
    r.body = entry.bytes.substr(br.offset, br.length);
  }
  return r;
}

// `modified_` has to be set before addFolder runs, since each entry copies it.
BuiltinFiles::BuiltinFiles() : modified_(programModified()) { addFolder(""); }

void BuiltinFiles::addFolder(const std::string& folder) {
  for (const std::string& name : assets::ListDir(folder)) {
    std::string path = folder.empty() ? name : folder + "/" + name;
    std::optional<std::string_view> bytes = assets::ReadFile(path);
    // A name without bytes is taken to be a folder and walked in turn.
    if (!bytes) {
      addFolder(path);
      continue;
    }
    auto e = std::make_unique<StaticEntry>();
    e->bytes = *bytes;
    e->contentType = ContentTypeFor(path);
    e->etag = contentTag(*bytes);
    e->modified = modified_;
    e->lastModified = FormatHttpDate(modified_);
    e->compressible = IsTextAsset(path);
    // The path is moved into the map here, so whatever is derived from it must be worked out
    // above.
    entries_.emplace(std::move(path), std::move(e));
  }
}

const StaticEntry* BuiltinFiles::Find(std::string_view path) const {
  auto it = entries_.find(path);
  return it == entries_.end() ? nullptr : it->second.get();
}

HttpResponse ServeBuiltinTree(const HttpRequest& req, const BuiltinFiles& files, std::string_view root,
                              std::string_view routePrefix, std::string_view cacheControl) {
  std::string_view rest = req.rest;
  std::string base(routePrefix);  // ends with "/"
  if (LastSegment(rest) == "index.html") {
    // Drops the 10 characters of "index.html" and keeps the query: "docs/index.html" under "/"
    // redirects to "/docs/", giving each page one URL.
    return Redirect(base + std::string(rest.substr(0, rest.size() - 10)), req.query);
  }
  bool folderRequest = rest.empty() || rest.back() == '/';
  std::string path(root);
  // The trailing slash is cut because tree paths have none: with root "web", "docs/" becomes
  // "web/docs", and an empty rest stays "web".
  if (!rest.empty()) path += "/" + std::string(folderRequest ? rest.substr(0, rest.size() - 1) : rest);
  if (folderRequest) {
    if (!assets::IsDir(path)) return NotFound();
    if (const StaticEntry* index = files.Find(path + "/index.html")) return ServeEntry(req, *index, cacheControl);
    HttpResponse listing = folderListing(path, cacheControl);
    listing.headOnly = req.head();
    return listing;
  }
  if (const StaticEntry* entry = files.Find(path)) return ServeEntry(req, *entry, cacheControl);
  // Files are tried first; only a folder gets the redirect. Without the added slash, relative
  // links in its page would resolve against the parent.
  if (assets::IsDir(path)) return Redirect(base + std::string(rest) + "/", req.query);
  return NotFound();
}

HttpResponse ServeDiskFile(const HttpRequest& req, const std::string& dir, std::string_view cacheControl) {
  std::string_view name = req.rest;
  // With no slash allowed and no leading dot, the name can be neither ".." nor a path into another
  // folder.
  if (dir.empty() || name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos) {
    return NotFound();
  }
  // O_NOFOLLOW: a symbolic link in the folder is never followed, wherever it points.
  int fd = ::open((dir + "/" + std::string(name)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return NotFound();
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the file examined is the one sent even
  // if the name is replaced meanwhile. The owner above closes it on return.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return NotFound();
  // Back to blocking reads: O_NONBLOCK only kept the open from hanging on a FIFO.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // The tag uses nanoseconds and the size, so two writes within one second still get different
  // tags, which Last-Modified cannot tell apart.
  std::int64_t mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(mtimeNs),
                static_cast<unsigned long long>(st.st_size));
  std::string lastModified = FormatHttpDate(st.st_mtim.tv_sec);
  FileMeta m;
  m.size = static_cast<std::uint64_t>(st.st_size);
  m.contentType = ContentTypeFor(name);
  m.etag = tag;
  m.modified = st.st_mtim.tv_sec;
  m.lastModified = lastModified;
  ByteRange br;
  HttpResponse r = plan(req, m, cacheControl, br);
  r.headOnly = req.head();
  if (r.status != 200 && r.status != 206) return r;
  // The response shares ownership of the open file, so the descriptor stays valid after this
  // function returns.
  r.file = std::move(file);
  r.fileOffset = br.offset;
  r.fileLength = br.length;
  return r;
}

}  // namespace tirn::web
