#pragma once
// Read-only tree of the files built into the program (everything under assets/).
// Paths are relative and '/'-separated, such as "guides/players-guide.md"; a leading
// '/' or "./" is ignored. The index is built once, on first use, and is safe to share
// between threads.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirn::assets {

// The bytes of a file, or nothing when the path is not a file.
std::optional<std::string_view> ReadFile(std::string_view path);

bool IsFile(std::string_view path);
bool IsDir(std::string_view path);  // "" is the root

// Names (not paths) of the entries directly inside a folder, sorted; folders and files alike.
// Empty when the path is not a folder.
std::vector<std::string> ListDir(std::string_view path);

}  // namespace tirn::assets
