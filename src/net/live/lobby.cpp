/*
 * Turns the registry's running games into display rows and then into text. LobbyEntries takes
 * local games from their hubs and, in a realm, remote ones as already measured by their nodes,
 * then sorts both together. LobbyListText letters the rows in the order it gets them, so the sort
 * decides which letter a game has.
 */
#include "net/live/lobby.h"

#include <algorithm>

#include "net/live/realm.h"

namespace tirn {

std::vector<LobbyEntry> LobbyEntries(const Registry& registry, std::chrono::steady_clock::time_point now) {
  std::vector<LobbyEntry> out;
  for (const GameInfo& g : registry.Games()) {
    LobbyEntry e;
    e.name = g.Name;
    e.kind = g.Kind;
    if (g.Hub) {
      const Hub::GameStatus s = g.Hub->Status();
      e.depth = s.depth;
      e.turn = s.turn;
      // A key may arrive after the caller took `now`; the age is then zero, not negative.
      const auto since = now > s.lastKey ? now - s.lastKey : std::chrono::steady_clock::duration::zero();
      e.idleSeconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
      // Tested on the full duration, yet it agrees with the whole-second test for remote games:
      // 119.9 s counts as 119 there and is not idle either way.
      e.idle = since >= kLobbyIdleAfter;
      e.watchers = g.Hub->WatcherCount(false) + g.Hub->WatcherCount(true);
    }
    if (registry.RealmOf()) e.node = registry.RealmOf()->Node();
    out.push_back(std::move(e));
  }
  if (const auto& realm = registry.RealmOf()) {
    for (RemoteGame& g : realm->RemoteGames()) {
      LobbyEntry e;
      e.name = std::move(g.name);
      e.kind = g.kind;
      e.depth = g.depth;
      e.turn = g.turn;
      e.idleSeconds = g.idleSeconds;
      e.idle = std::chrono::seconds(g.idleSeconds) >= kLobbyIdleAfter;
      e.watchers = g.watchers;
      e.node = std::move(g.node);
      out.push_back(std::move(e));
    }
  }
  // Equal entries keep their order, so local games stay ahead of remote ones.
  std::stable_sort(out.begin(), out.end(), [](const LobbyEntry& a, const LobbyEntry& b) {
    if (a.idle != b.idle) return !a.idle;
    if (a.idle) return a.idleSeconds < b.idleSeconds;
    return a.name < b.name;
  });
  return out;
}

std::string LobbyListText(const std::vector<LobbyEntry>& games) {
  std::string out;
  for (std::size_t i = 0; i < games.size(); ++i) {
    const LobbyEntry& g = games[i];
    out += "  ";
    // Letters start over after 26 rows: index 25 is 'z', index 26 is 'a' again.
    out += static_cast<char>('a' + static_cast<int>(i % 26));
    out += ") " + g.name + " -- depth " + std::to_string(g.depth) + ", turn " + std::to_string(g.turn) +
           ", last key " + IdleText(g.idleSeconds) + " ago, " + std::to_string(g.watchers) + " watching" +
           (g.node.empty() ? "" : ", on " + g.node) + (g.idle ? " (idle)" : "") + "\r\n";
  }
  return out;
}

// Division drops the remainder, so an age is rounded down: 119 gives "1m", 7199 gives "1h".
std::string IdleText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m";
  if (seconds < 86400) return std::to_string(seconds / 3600) + "h";
  return std::to_string(seconds / 86400) + "d";
}

}  // namespace tirn
