#pragma once
// Request paths as the web server's routes see them. A request target's path is
// percent-decoded exactly once and then cleaned; paths that try to climb out of a route's
// root, or that carry bytes no file name here has, are refused before anything is opened.
#include <optional>
#include <string>
#include <string_view>

namespace tirn::web {

struct SplitTarget {
  std::string_view path;   // before the first '?'
  std::string_view query;  // after it, without the '?'; empty when there is none
};

SplitTarget SplitRequestTarget(std::string_view target);

// Decodes %XX escapes once ("%252e" becomes the literal "%2e"). Nothing for a truncated or
// non-hexadecimal escape.
std::optional<std::string> PercentDecode(std::string_view s);

// The decoded, cleaned form of a request path: it starts with "/", repeated slashes and "."
// segments are gone, and a trailing slash is kept ("/sounds/" stays a folder request).
// Nothing when the path must not be served: it does not start with "/", has a bad escape,
// or has a NUL, a backslash or a ".." segment after decoding.
std::optional<std::string> CleanRequestPath(std::string_view rawPath);

// The last segment of a cleaned path ("" for a folder path ending in "/").
std::string_view LastSegment(std::string_view cleanPath);

}  // namespace tirn::web
