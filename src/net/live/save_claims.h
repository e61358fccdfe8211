#pragma once
// One live game per save file. Two connections that log in under names with the same
// sanitized form would otherwise load, save and delete one file from two games at once;
// the first claims the file and a later one is refused while the claim is held.
#include <memory>
#include <string>

namespace tirn {

// Held while a game plays from a save file; the file is free again when it is destroyed.
class SaveClaim {
 public:
  explicit SaveClaim(std::string key) : key_(std::move(key)) {}
  ~SaveClaim();
  SaveClaim(const SaveClaim&) = delete;
  SaveClaim& operator=(const SaveClaim&) = delete;

 private:
  std::string key_;
};

// Claims the save file at `path` for this process, or returns null when another game
// already holds it. Paths are compared after making them absolute and normal, so
// "saves/bob.json" and "./saves/../saves/bob.json" are one file.
std::unique_ptr<SaveClaim> ClaimSave(const std::string& path);

}  // namespace tirn
