/*
 * Adapts the embedded asset tree to the loader's file interface and serves one process-wide
 * catalogue from it; the texture text bypasses that catalogue and is read directly.
 */
#include "models/builtin.h"

#include <mutex>

#include "assets/asset_tree.h"

namespace tirn::models {
namespace {

class BuiltinFiles final : public ModelFiles {
 public:
  std::optional<std::vector<Entry>> list(std::string_view folder) const override {
    if (!assets::IsDir(folder)) return std::nullopt;
    std::vector<Entry> entries;
    for (std::string& name : assets::ListDir(folder)) {
      // Tested before the entry is built, because the move below leaves `name` unspecified.
      bool isFolder = assets::IsDir(std::string(folder) + "/" + name);
      entries.push_back({std::move(name), isFolder});
    }
    return entries;
  }
  std::optional<std::string_view> read(std::string_view path) const override { return assets::ReadFile(path); }
};

}  // namespace

const ModelFiles& BuiltinModelFiles() {
  static const BuiltinFiles files;
  return files;
}

const Catalogue& BuiltinCatalogue() {
  static std::once_flag once;
  static Catalogue catalogue;
  // Concurrent first callers wait here until the assignment is complete. A load error is stored in
  // the catalogue, so a failed load is not retried.
  std::call_once(once, [] { catalogue = Catalogue::Load(BuiltinModelFiles(), kBuiltinRoot); });
  return catalogue;
}

DocumentResult JSON() { return BuiltinCatalogue().JSON(); }

CategoryResult category(std::string_view name) { return BuiltinCatalogue().category(name); }

std::string TextureJSON() { return TextureJSON(BuiltinModelFiles(), kBuiltinRoot); }

}  // namespace tirn::models
