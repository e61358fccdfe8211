#include "net/live/registry.h"

#include "net/live/player_files.h"

namespace tirn {

const char* GameKindWord(GameKind kind) {
  switch (kind) {
    case GameKind::Telnet:
      return "telnet";
    case GameKind::Web:
      return "web";
    case GameKind::Bot:
      break;
  }
  return "";
}

bool IsReservedGameName(const std::string& name) { return plainNameForm(name) == kDemoGameName; }

std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

std::shared_ptr<Hub> Registry::OpenKind(const std::string& name, GameKind kind) {
  if (kind != GameKind::Bot && IsReservedGameName(name)) return nullptr;
  auto hub = std::make_shared<tirn::Hub>();
  return Relist(name, kind, hub) ? hub : nullptr;
}

bool Registry::Relist(const std::string& name, GameKind kind, const std::shared_ptr<tirn::Hub>& hub) {
  std::lock_guard<std::mutex> lock(mu_);
  auto [it, added] = games_.try_emplace(name, GameInfo{name, kind, hub});
  return added || it->second.Hub == hub;
}

void Registry::Close(const std::string& name, const std::shared_ptr<tirn::Hub>& hub) {
  std::shared_ptr<tirn::Hub> removed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = games_.find(name);
    if (it == games_.end() || it->second.Hub != hub) return;
    removed = std::move(it->second.Hub);
    games_.erase(it);
  }
}

std::shared_ptr<tirn::Hub> Registry::Get(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = games_.find(name);
  if (it == games_.end()) return nullptr;
  return it->second.Hub;
}

std::vector<std::string> Registry::Names() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> names;
  names.reserve(games_.size());
  for (const auto& [name, info] : games_) names.push_back(name);
  return names;
}

std::vector<GameInfo> Registry::Games() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<GameInfo> games;
  games.reserve(games_.size());
  for (const auto& [name, info] : games_) games.push_back(info);
  return games;
}

}  // namespace tirn
