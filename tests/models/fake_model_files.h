#pragma once
// An in-memory file tree for feeding the catalogue loader, with files that can be made
// unreadable.
#include <map>
#include <set>
#include <string>

#include "models/catalogue.h"

namespace tirn::models::testing {

class FakeModelFiles final : public ModelFiles {
 public:
  // Adds a file; the folders on its path come into being with it.
  FakeModelFiles& add(const std::string& path, std::string bytes) {
    files_[path] = std::move(bytes);
    return *this;
  }
  FakeModelFiles& unreadable(const std::string& path) {
    unreadable_.insert(path);
    return *this;
  }

  std::optional<std::vector<Entry>> list(std::string_view folder) const override {
    const std::string prefix = std::string(folder) + "/";
    if (unreadable_.count(std::string(folder))) return std::nullopt;
    std::map<std::string, bool> names;  // name -> is a folder
    for (const auto& [path, bytes] : files_) {
      if (!path.starts_with(prefix)) continue;
      std::string rest = path.substr(prefix.size());
      auto slash = rest.find('/');
      names[rest.substr(0, slash)] |= slash != std::string::npos;
    }
    if (names.empty()) return std::nullopt;
    std::vector<Entry> out;
    // Reverse name order, so that a loader relying on the tree's own order shows it.
    for (auto it = names.rbegin(); it != names.rend(); ++it) out.push_back({it->first, it->second});
    return out;
  }

  std::optional<std::string_view> read(std::string_view path) const override {
    if (unreadable_.count(std::string(path))) return std::nullopt;
    auto it = files_.find(std::string(path));
    if (it == files_.end()) return std::nullopt;
    return std::string_view(it->second);
  }

 private:
  std::map<std::string, std::string> files_;
  std::set<std::string> unreadable_;
};

}  // namespace tirn::models::testing
