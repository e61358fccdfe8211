#pragma once
// The lobby: every live game with what it is doing (depth, turn, time since its last key,
// watchers), in the order the game lists show them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/live/registry.h"

namespace tirn {

// A game whose last key is at least this long ago is idle.
inline constexpr std::chrono::seconds kLobbyIdleAfter{120};

struct LobbyEntry {
  std::string name;
  GameKind kind = GameKind::Telnet;
  std::int64_t depth = 0;
  std::int64_t turn = 0;
  std::int64_t idleSeconds = 0;  // since the last key
  std::size_t watchers = 0;      // text and JSON watchers together
  bool idle = false;
  std::string node;  // in a realm, the node the game runs on; empty otherwise
};

// Every game of the registry as of `now` (in a realm, the other nodes' games too): games in
// play first, by name; then idle games, the longest idle last.
std::vector<LobbyEntry> LobbyEntries(const Registry& registry, std::chrono::steady_clock::time_point now);

// The lines of a spectator's game list, one per entry, lettered from 'a', each ending in
// CR LF: "  a) ann -- depth 3, turn 120, last key 5s ago, 1 watching"; in a realm the node
// follows: "..., 1 watching, on node-b".
std::string LobbyListText(const std::vector<LobbyEntry>& games);

// A short age for people: "12s", "4m", "3h", "2d".
std::string IdleText(std::int64_t seconds);

}  // namespace tirn
