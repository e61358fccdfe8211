/*
 * Keeps one process-wide set of save paths in use, where a path's presence means it is claimed.
 * ClaimSave inserts the normalised path and returns a SaveClaim with the same key, whose
 * destructor erases it under the same mutex.
 */
#include "net/live/save_claims.h"

#include <filesystem>
#include <mutex>
#include <set>

namespace tirn {
namespace {

std::mutex& claimsMutex() {
  static std::mutex mu;
  return mu;
}

std::set<std::string>& claimed() {
  static std::set<std::string> paths;
  return paths;
}

std::string claimKey(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) abs = path;
  // Works on the text alone: the file need not exist, and symbolic links are not followed.
  return abs.lexically_normal().string();
}

}  // namespace

SaveClaim::~SaveClaim() {
  std::lock_guard<std::mutex> lock(claimsMutex());
  claimed().erase(key_);
}

std::unique_ptr<SaveClaim> ClaimSave(const std::string& path) {
  std::string key = claimKey(path);
  std::lock_guard<std::mutex> lock(claimsMutex());
  if (!claimed().insert(key).second) return nullptr;
  return std::make_unique<SaveClaim>(std::move(key));
}

}  // namespace tirn
