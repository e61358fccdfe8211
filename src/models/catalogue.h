#pragma once
// The model catalogue: every model the browser draws in 3D, read from a folder of model files
// with one sub-folder per category ("armor", "monsters", "weapons", ...) and one JSON file per
// model. Files directly in the folder (the stone texture parameters) are not models.
//
// The program's own catalogue is built in (models/builtin.h); this class loads from any file
// tree, so that tests can hand it broken data.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/model.h"

namespace tirn::models {

// The ten categories of the catalogue document, in byte order.
inline constexpr const char* kCategories[] = {"armor",  "curios",      "features", "food",    "items",
                                              "monsters", "player", "playerArmor", "potions", "weapons"};

// The prefix of every error of a catalogue that did not load.
inline constexpr std::string_view kLoadErrorPrefix = "models: loading embedded data: ";

// A read-only file tree the catalogue is loaded from. Paths are '/'-separated.
class ModelFiles {
 public:
  struct Entry {
    std::string name;
    bool isFolder = false;
  };
  virtual ~ModelFiles() = default;
  // The entries of a folder, in any order; nothing when the path is not a readable folder.
  virtual std::optional<std::vector<Entry>> list(std::string_view folder) const = 0;
  // A file's bytes, valid while the tree lives; nothing when it cannot be read.
  virtual std::optional<std::string_view> read(std::string_view path) const = 0;
};

using CategoryModels = std::map<std::string, Model>;  // model key -> model, keys in byte order

// A category's models, or the load error.
struct CategoryResult {
  CategoryModels models;
  std::string error;
};

// The catalogue document, or the load error (then `body` is empty).
struct DocumentResult {
  std::string body;
  std::string error;
};

class Catalogue {
 public:
  // Loads every category folder under `root`. Sub-folders are read in name order and their
  // files too, so a later file with the same key replaces an earlier one. The first error
  // (a folder or file that cannot be read, a file that is not a valid model file) stops
  // loading, and every later use fails with kLoadErrorPrefix and that error.
  static Catalogue Load(const ModelFiles& files, std::string_view root);

  // "" when the catalogue loaded.
  const std::string& error() const { return error_; }

  // A fresh copy of one category; empty when there is no such category.
  CategoryResult category(std::string_view name) const;

  // The catalogue document: one compact JSON object whose keys are the ten categories, each
  // an object from model key to model, keys in byte order at both levels. Built anew on
  // every call.
  DocumentResult JSON() const;

 private:
  std::map<std::string, CategoryModels, std::less<>> categories_;
  std::string error_;
};

// The bytes of the stone texture parameters ("texture.json" under `root`), or "{}" when the
// file cannot be read.
std::string TextureJSON(const ModelFiles& files, std::string_view root);

}  // namespace tirn::models
