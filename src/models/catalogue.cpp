/*
 * Turns a file tree into a map of categories to models and answers queries from it. Loading walks
 * the sub-folders, hands each file's bytes to the decoder and stores the result under the key
 * found inside the file, not its file name. A failure travels as text in `error_`, which both
 * queries test before they touch the map. The texture text takes a separate path that neither
 * decodes nor consults a catalogue.
 */
#include "models/catalogue.h"

#include <algorithm>

#include "game/files/json_file.h"
#include "models/model_json.h"

namespace tirn::models {
namespace {

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

// Sorted because `list` promises no order, and which of two files with one key wins must not
// depend on it.
std::optional<std::vector<ModelFiles::Entry>> sortedList(const ModelFiles& files, std::string_view folder) {
  auto entries = files.list(folder);
  if (entries) {
    std::sort(entries->begin(), entries->end(),
              [](const ModelFiles::Entry& a, const ModelFiles::Entry& b) { return a.name < b.name; });
  }
  return entries;
}

}  // namespace

Catalogue Catalogue::Load(const ModelFiles& files, std::string_view root) {
  // A failed load keeps nothing it read before the error.
  auto fail = [](const std::string& what) {
    Catalogue failed;
    failed.error_ = std::string(kLoadErrorPrefix) + what;
    return failed;
  };
  Catalogue cat;
  const std::string rootPath(root);
  auto folders = sortedList(files, rootPath);
  if (!folders) return fail("cannot list folder " + rootPath);
  for (const ModelFiles::Entry& folder : *folders) {
    if (!folder.isFolder) continue;  // loose files beside the categories are not models
    const std::string folderPath = joinPath(rootPath, folder.name);
    auto entries = sortedList(files, folderPath);
    if (!entries) return fail("cannot list folder " + folderPath);
    // Creates the category even when its folder is empty.
    CategoryModels& models = cat.categories_[folder.name];
    for (const ModelFiles::Entry& file : *entries) {
      const std::string path = joinPath(folderPath, file.name);
      // A folder inside a category counts as an unreadable file, so it ends the load.
      auto bytes = file.isFolder ? std::nullopt : files.read(path);
      if (!bytes) return fail("cannot read " + path);
      DecodedModelFile decoded = decodeModelFile(*bytes);
      if (!decoded.error.empty()) return fail(path + ": " + decoded.error);
      models.insert_or_assign(std::move(decoded.entry.key), std::move(decoded.entry.model));
    }
  }
  return cat;
}

CategoryResult Catalogue::category(std::string_view name) const {
  if (!error_.empty()) return {{}, error_};
  auto it = categories_.find(name);
  if (it == categories_.end()) return {};
  return {it->second, ""};
}

DocumentResult Catalogue::JSON() const {
  if (!error_.empty()) return {"", error_};
  JSONWriter out;
  out.beginObject();
  // Follows the fixed list, not the map: a category without a folder is written as {}, and a
  // loaded folder outside the list is left out, though category() still finds it.
  for (const char* name : kCategories) {
    out.key(name);
    out.beginObject();
    if (auto it = categories_.find(name); it != categories_.end()) {
      for (const auto& [key, model] : it->second) {
        out.key(key);
        writeModel(out, model);
      }
    }
    out.endObject();
  }
  out.endObject();
  return {out.take(), ""};
}

std::string TextureJSON(const ModelFiles& files, std::string_view root) {
  auto bytes = files.read(joinPath(root, "texture.json"));
  return bytes ? std::string(*bytes) : std::string("{}");
}

}  // namespace tirn::models
