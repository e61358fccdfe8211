#pragma once
// Several server processes forming one realm through a Redis server:
// - one owner per player name: a game holds "claim:<file-name form>" (SET NX with an expiry),
//   refreshed while it lives and given back on every way out;
// - one lobby: every owner keeps "game:<name>" (a JSON summary with an expiry) fresh and the
//   name in the sorted set "games" (scored by the summary's expiry, in ms of Unix time);
// - watching from anywhere: a node that has spectators of another node's game subscribes to
//   "frames:<name>" (JSON frames) and "text:<name>" (text frames) and asks the owner for them
//   on "node:<owner>"; the owner publishes a channel only while it has subscribers.
//
// Every Redis call runs on the realm's own thread and event loop: a slow or absent Redis
// never holds up a game's key. Only joining waits for Redis, for at most a few seconds, and
// a join while Redis is away is refused at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/live/login_limits.h"
#include "net/live/registry.h"

namespace tirn {

// Where the realm's Redis listens: "redis://HOST:PORT" or "unix:PATH".
struct RealmAddress {
  std::string host;
  int port = 0;
  std::string unixPath;  // set for a Unix socket; host and port are then unused
  std::string Text() const;
};
std::optional<RealmAddress> ParseRealmAddress(const std::string& text, std::string& why);

// Another node's game, as the lobby lists it.
struct RemoteGame {
  std::string name;
  std::string node;
  GameKind kind = GameKind::Telnet;
  std::int64_t depth = 0;
  std::int64_t turn = 0;
  std::int64_t idleSeconds = 0;
  std::size_t watchers = 0;
};

// The summary an owner stores under "game:<name>"; `lastKeyMs` is Unix time in ms.
std::string RealmGameJSON(const std::string& name, const std::string& node, GameKind kind, std::int64_t depth,
                          std::int64_t turn, std::int64_t lastKeyMs, std::size_t watchers);
// Reads such a summary as of `nowMs`; nothing when it is not one.
std::optional<RemoteGame> ParseRealmGame(const std::string& json, std::int64_t nowMs);

struct RealmConfig {
  RealmAddress address;
  std::string password;  // sent with AUTH when not empty
  std::string node;      // this process's name in the realm
  std::chrono::milliseconds claimTTL{15000};
  std::chrono::milliseconds tick{1000};  // lobby refresh, watcher checks, claim refresh
  std::chrono::milliseconds joinWait{3000};  // longest a join waits for its claim
};

class Realm {
 public:
  // Connects and waits until Redis answers; null with the reason when it does not within
  // a few seconds.
  static std::shared_ptr<Realm> Start(RealmConfig cfg, std::string& why);
  ~Realm();
  Realm(const Realm&) = delete;
  Realm& operator=(const Realm&) = delete;

  enum class ClaimResult { Taken, Held, Unavailable };
  // Claims `name` for a game of this node published through `hub`; blocks the calling
  // thread (never the realm's) for at most joinWait. Held: another game owns the name.
  // Unavailable: Redis cannot be asked now.
  ClaimResult Claim(const std::string& name, GameKind kind, const std::shared_ptr<Hub>& hub);
  // What runs, once and on the realm's thread, when the claim of `name` turns out to be
  // someone else's (overwritten by hand, or taken while Redis was away). Cleared by Release.
  void OnClaimLost(const std::string& name, const std::shared_ptr<Hub>& hub, std::function<void()> fn);
  // Gives the claim back (only if it is still ours) and unlists the game.
  void Release(const std::string& name, const std::shared_ptr<Hub>& hub);

  // The games of the other nodes as of the last lobby refresh (at most a tick old).
  std::vector<RemoteGame> RemoteGames() const;
  // A hub of this node that carries another node's game `name` to local watchers; null
  // when no other node lists it or Redis is away.
  std::shared_ptr<Hub> RemoteHub(const std::string& name);

  // Whether Redis answers now (both of the node's connections are up).
  bool Connected() const;
  // Failed-login counts kept in Redis for every node (INCR with an expiry). Reading waits
  // for at most a second; while Redis is away every count reads 0 and each node's own
  // counts alone apply.
  std::shared_ptr<SharedFailureCounts> FailureCounts();
  const std::string& Node() const;
  // Channel messages dropped because they could not be read.
  std::uint64_t BadMessages() const;

  struct Impl;

 private:
  Realm() = default;
  std::shared_ptr<Impl> impl_;
};

// The message of a join refused while Redis is away.
inline constexpr const char* kRealmUnavailable = "the realm is unavailable, try again shortly";

}  // namespace tirn
