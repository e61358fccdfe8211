#pragma once
// The list of live games of one process, shared by the telnet and web servers: each game is
// published under a name with its kind and the hub its watchers subscribe to.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/live/hub.h"

namespace tirn {

enum class GameKind : int {
  Telnet = 0,  // a telnet player's game
  Web = 1,     // a web player's game
  Bot = 2,     // the demonstration bot; left out of the web game list
};

// "telnet", "web", or "" for kinds that game lists leave out.
const char* GameKindWord(GameKind kind);

// The demonstration game's name. It is reserved: no player's game is published under it, nor
// under any name of the same plain form ("The-Crypt"), with or without accounts.
inline constexpr const char* kDemoGameName = "the-crypt";
bool IsReservedGameName(const std::string& name);

class Realm;

struct GameInfo {
  std::string Name;
  GameKind Kind = GameKind::Telnet;
  std::shared_ptr<tirn::Hub> Hub;
};

// Thread-safe. The registry's lock guards only its table and is never held while a hub's
// lock is taken.
class Registry {
 public:
  // Publishes a new game under `name` with a fresh hub and returns the hub. Null when the
  // name is live already (a live game is never replaced by another: its watchers and the
  // lists would silently switch games) or when it is reserved and the game is not the bot's;
  // the caller refuses the player as one whose name is already playing.
  std::shared_ptr<Hub> OpenKind(const std::string& name, GameKind kind);
  // The same, saying why a name is refused: played already (here or on another node of the
  // realm), or not to be checked because the realm's Redis is away.
  enum class Refusal { None, Playing, RealmUnavailable };
  std::shared_ptr<Hub> OpenKind(const std::string& name, GameKind kind, Refusal& why);

  // Lists `hub` under `name` again, keeping its watchers, unless the name is live; true when
  // `hub` is listed under it afterwards. For a game that outlives its entry (the bot).
  bool Relist(const std::string& name, GameKind kind, const std::shared_ptr<Hub>& hub);

  // Unlists `name`, but only while it still belongs to the game that owns `hub`, so an
  // older game that ends never unlists a newer one published under the same name.
  void Close(const std::string& name, const std::shared_ptr<Hub>& hub);

  // The hub under `name`, or null. In a realm, another node's game is reached through a hub
  // of this process that carries its frames.
  std::shared_ptr<Hub> Get(const std::string& name) const;

  // Makes this process one node of a realm: player games (not the bot's) claim their names
  // across it, and the lobby and Get reach the other nodes' games. Set before serving.
  void SetRealm(std::shared_ptr<tirn::Realm> realm) { realm_ = std::move(realm); }
  const std::shared_ptr<tirn::Realm>& RealmOf() const { return realm_; }
  // What a game does when its claim in the realm turns out to be someone else's: save and
  // end. Runs at most once, never after the game is closed. Nothing without a realm.
  void OnClaimLost(const std::string& name, const std::shared_ptr<Hub>& hub, std::function<void()> fn);

  // Every name, of every kind, in no particular order.
  std::vector<std::string> Names() const;

  // Copies of every entry, in no particular order.
  std::vector<GameInfo> Games() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, GameInfo> games_;
  std::shared_ptr<tirn::Realm> realm_;
};

std::shared_ptr<Registry> NewRegistry();

}  // namespace tirn
