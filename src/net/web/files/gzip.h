#pragma once
// gzip (RFC 1952) members made with zlib: no file name, no comment.
#include <optional>
#include <string>
#include <string_view>

namespace tirn::web {

// The bytes as one gzip member at the given zlib level (1 fastest .. 9 smallest); nothing
// when compression fails.
std::optional<std::string> Gzip(std::string_view data, int level);

// A frame for a player, at the fastest level. Made with ISA-L's deflate at its level 0, several
// times faster than zlib's fastest level; the header is zlib's own for level 1. Falls back to
// Gzip(frame, 1) if ISA-L cannot make it.
std::optional<std::string> gzipFrame(std::string_view frame);

}  // namespace tirn::web
