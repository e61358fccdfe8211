#pragma once
// The list of live games of one process, shared by the telnet and web servers: each game is
// published under a name with its kind and the hub its watchers subscribe to.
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

struct GameInfo {
  std::string Name;
  GameKind Kind = GameKind::Telnet;
  std::shared_ptr<tirn::Hub> Hub;
};

// Thread-safe. The registry's lock guards only its table and is never held while a hub's
// lock is taken.
class Registry {
 public:
  // Publishes a new game under `name` with a fresh hub, replacing any entry of that name
  // (the older game keeps its hub and the watchers it already has). Returns the new hub.
  std::shared_ptr<Hub> OpenKind(const std::string& name, GameKind kind);

  // Unlists `name`, but only while it still belongs to the game that owns `hub`, so an
  // older game that ends never unlists a newer one published under the same name.
  void Close(const std::string& name, const std::shared_ptr<Hub>& hub);

  // The hub under `name`, or null.
  std::shared_ptr<Hub> Get(const std::string& name) const;

  // Every name, of every kind, in no particular order.
  std::vector<std::string> Names() const;

  // Copies of every entry, in no particular order.
  std::vector<GameInfo> Games() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, GameInfo> games_;
};

std::shared_ptr<Registry> NewRegistry();

}  // namespace tirn
