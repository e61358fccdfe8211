#pragma once
// The file server behind "/", "/sounds/", "/music/" and "/downloads/": files of the
// built-in tree (or, for downloads, of one folder on disk) with their type by extension,
// Last-Modified / If-Modified-Since, a strong ETag / If-None-Match, single byte ranges and
// HEAD. Text files of the built-in tree are also offered gzip-encoded, compressed on first
// use and kept.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/web/http/http_message.h"

namespace tirn::web {

// "text/html; charset=utf-8", "audio/wav", ... by the file name's extension;
// "application/octet-stream" when it is not known.
std::string_view ContentTypeFor(std::string_view fileName);

// html, js, css, json, md and svg: worth compressing.
bool IsTextAsset(std::string_view fileName);

// One file ready to serve: its bytes and the headers that do not change per request.
struct StaticEntry {
  std::string_view bytes;  // lives as long as the entry's source
  std::string contentType;
  std::string etag;  // quoted, strong
  std::int64_t modified = 0;  // Unix seconds
  std::string lastModified;   // the same as an HTTP date
  bool compressible = false;

  // The gzip form, made once on first use; null when compression failed.
  std::shared_ptr<const std::string> Gzipped() const;
  std::string GzipETag() const;

  // The bytes as an in-memory file, made once on first use, so that large bodies go out
  // with sendfile instead of a copy through the process; null when it cannot be made.
  std::shared_ptr<OpenFile> AsFile() const;

 private:
  mutable std::once_flag gzOnce_;
  mutable std::shared_ptr<const std::string> gz_;
  mutable std::once_flag fileOnce_;
  mutable std::shared_ptr<OpenFile> file_;
};

// Bodies from this size up are sent from the entry's in-memory file.
inline constexpr std::size_t kSendfileFrom = 32 * 1024;

// Answers a request for one file: 200 (whole, gzip when accepted and worth it), 206 for a
// satisfiable single range, 416 for one that is not, 304 when a condition says the client
// has it already. `cacheControl` is set on every answer when not empty.
HttpResponse ServeEntry(const HttpRequest& req, const StaticEntry& entry, std::string_view cacheControl);

// The built-in file tree's files, each made ready (type, tag, date) when the server starts,
// so that looking one up takes no lock. The modification time of every built-in file is
// that of the program itself.
class BuiltinFiles {
 public:
  BuiltinFiles();
  // The entry of the built-in file at `path` ("web/index.html"), or null.
  const StaticEntry* Find(std::string_view path) const;
  std::int64_t Modified() const { return modified_; }

 private:
  void addFolder(const std::string& folder);

  std::map<std::string, std::unique_ptr<StaticEntry>, std::less<>> entries_;
  std::int64_t modified_;
};

// A subtree of the built-in tree under `root` ("web", "sounds"). `routePrefix` is the URL
// folder it is mounted at ("/", "/sounds/") and req.rest the path below it. A folder is
// answered with its index.html or else a plain listing; a path naming an index.html is
// redirected to its folder, a folder named without its slash to the slash.
HttpResponse ServeBuiltinTree(const HttpRequest& req, const BuiltinFiles& files, std::string_view root,
                              std::string_view routePrefix, std::string_view cacheControl);

// One file directly inside the folder `dir` on disk, named by req.rest. Only regular files
// whose names do not start with "." are served; sub-folders, symbolic links and the folder
// itself (no listing) are answered 404.
HttpResponse ServeDiskFile(const HttpRequest& req, const std::string& dir, std::string_view cacheControl);

}  // namespace tirn::web
