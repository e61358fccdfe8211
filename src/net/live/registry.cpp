/*
 * Keeps the table of live games, from name to kind and hub, and ties it to the realm when one is
 * set. Opening a game lists the name here first and claims it in the realm second, taking the
 * entry out again if the claim fails. Close and Get also go to the table first and the realm
 * after. Calls to the realm are made with mu_ released, and the hub pointer tells which game owns
 * an entry.
 */
#include "net/live/registry.h"

#include "net/live/player_files.h"
#include "net/live/realm.h"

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
  Refusal why;
  return OpenKind(name, kind, why);
}

std::shared_ptr<Hub> Registry::OpenKind(const std::string& name, GameKind kind, Refusal& why) {
  // This reason serves both early returns below, so a reserved name is refused just like one
  // already playing.
  why = Refusal::Playing;
  if (kind != GameKind::Bot && IsReservedGameName(name)) return nullptr;
  auto hub = std::make_shared<tirn::Hub>();
  // Listed before the realm is asked, so a second game opening under the same name here is turned
  // away while the claim is being made.
  if (!Relist(name, kind, hub)) return nullptr;
  // Each node has a bot of its own; only players' names are one across the realm.
  if (realm_ && kind != GameKind::Bot) {
    const Realm::ClaimResult claim = realm_->Claim(name, kind, hub);
    if (claim != Realm::ClaimResult::Taken) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        games_.erase(name);
      }
      why = claim == Realm::ClaimResult::Held ? Refusal::Playing : Refusal::RealmUnavailable;
      return nullptr;
    }
  }
  why = Refusal::None;
  return hub;
}

void Registry::OnClaimLost(const std::string& name, const std::shared_ptr<tirn::Hub>& hub, std::function<void()> fn) {
  if (realm_) realm_->OnClaimLost(name, hub, std::move(fn));
}

bool Registry::Relist(const std::string& name, GameKind kind, const std::shared_ptr<tirn::Hub>& hub) {
  std::lock_guard<std::mutex> lock(mu_);
  // try_emplace leaves an existing entry untouched, so a live game keeps its name; listing the
  // same hub twice still returns true.
  auto [it, added] = games_.try_emplace(name, GameInfo{name, kind, hub});
  return added || it->second.Hub == hub;
}

void Registry::Close(const std::string& name, const std::shared_ptr<tirn::Hub>& hub) {
  std::shared_ptr<tirn::Hub> removed;
  GameKind kind = GameKind::Bot;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = games_.find(name);
    if (it == games_.end() || it->second.Hub != hub) return;
    // Taken out of the entry before the erase, so Release can be given the hub once the lock is
    // dropped.
    removed = std::move(it->second.Hub);
    kind = it->second.Kind;
    games_.erase(it);
  }
  if (realm_ && kind != GameKind::Bot) realm_->Release(name, removed);
}

std::shared_ptr<tirn::Hub> Registry::Get(const std::string& name) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = games_.find(name);
    // A local entry answers first; the realm is asked only about names this process does not list.
    if (it != games_.end()) return it->second.Hub;
  }
  return realm_ ? realm_->RemoteHub(name) : nullptr;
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
