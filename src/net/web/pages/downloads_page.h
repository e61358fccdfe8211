#pragma once
// The "/downloads" page: the files an operator offers in a directory (option -dist), with
// their sizes and MD5 checksums. Rebuilt on every request so that files added or removed
// show at once; only the checksums are cached.
#include <string>

namespace tirn::web {

struct PageResponse {
  int status = 200;
  std::string contentType;
  std::string body;
};

// The page for directory `dir`: 200 and the HTML list ("text/html; charset=utf-8"), or 500
// and the plain text "downloads unavailable" when the directory cannot be listed. Only
// regular files directly inside whose names do not start with "." are listed, by name in
// byte order; sub-folders, symbolic links and anything else are left out.
PageResponse downloadsListPage(const std::string& dir);

}  // namespace tirn::web
