/*
 * Turns the flat table of embedded files into an index for looking up files and listing folders.
 * The first call to a lookup builds it under call_once; later calls only read it, so they need no
 * lock.
 */
#include "assets/asset_tree.h"

#include <map>
#include <mutex>
#include <set>

#include "assets/embedded.h"

namespace tirn::assets {
namespace {

// The views point straight at the embedded bytes, without a copy.
struct Index {
  std::map<std::string, std::string_view, std::less<>> files;
  std::map<std::string, std::set<std::string>, std::less<>> dirs;  // folder -> child names
};

const Index& index() {
  static std::once_flag once;
  static Index idx;
  std::call_once(once, [] {
    // Makes the root a folder even when the table has no files.
    idx.dirs[""];
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
      const EmbeddedFile& f = kEmbeddedFiles[i];
      std::string path = f.path;
      idx.files.emplace(path, std::string_view(f.begin, static_cast<std::size_t>(f.end - f.begin)));
      // Register every folder on the way down to the file.
      std::string parent;
      std::size_t start = 0;
      // For "guides/players-guide.md" the loop adds "guides" to the root and creates that folder's
      // entry; the line after the loop adds "players-guide.md" to it.
      for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        std::string name = path.substr(start, slash - start);
        idx.dirs[parent].insert(name);
        parent = path.substr(0, slash);
        idx.dirs[parent];
        start = slash + 1;
      }
      idx.dirs[parent].insert(path.substr(start));
    }
  });
  return idx;
}

// "./guides/" becomes "guides" and "/" becomes "", the root. A ".." is not resolved, so it is
// looked up as an ordinary name.
std::string_view normalize(std::string_view path) {
  while (!path.empty() && (path.front() == '/' || path.starts_with("./"))) {
    path.remove_prefix(path.front() == '/' ? 1 : 2);
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::optional<std::string_view> ReadFile(std::string_view path) {
  const Index& idx = index();
  auto it = idx.files.find(normalize(path));
  if (it == idx.files.end()) return std::nullopt;
  return it->second;
}

bool IsFile(std::string_view path) { return ReadFile(path).has_value(); }

bool IsDir(std::string_view path) {
  const Index& idx = index();
  return idx.dirs.find(normalize(path)) != idx.dirs.end();
}

std::vector<std::string> ListDir(std::string_view path) {
  const Index& idx = index();
  auto it = idx.dirs.find(normalize(path));
  if (it == idx.dirs.end()) return {};
  return {it->second.begin(), it->second.end()};
}

}  // namespace tirn::assets
