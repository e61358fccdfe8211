#pragma once
// gzip (RFC 1952) members made with zlib: no file name, no comment.
#include <optional>
#include <string>
#include <string_view>

namespace tirn::web {

// The bytes as one gzip member at the given zlib level (1 fastest .. 9 smallest); nothing
// when compression fails.
std::optional<std::string> Gzip(std::string_view data, int level);

// A frame for a player: level 1, the fastest.
inline std::optional<std::string> gzipFrame(std::string_view frame) { return Gzip(frame, 1); }

}  // namespace tirn::web
