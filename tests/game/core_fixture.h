#pragma once
// Small hand-drawn games for the core rule tests. A map is a list of rows:
//   '#' wall   '.' floor   ',' corridor   '+' closed door   '\'' open door   '~' lava
//   '>' stairs down   '<' stairs up   '{' fountain   '}' dried fountain   '_' altar
//   '*' the quest item   '@' the player, standing on floor
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/creatures/monsters.h"

namespace tirn::core_test {

inline std::uint8_t tileFor(char c) {
  switch (c) {
    case '#': return WALL;
    case ',': return CORRIDOR;
    case '+': return DOOR;
    case '\'': return DOOR_OPEN;
    case '~': return LAVA;
    case '>': return STAIR_DOWN;
    case '<': return STAIR_UP;
    case '{': return FOUNTAIN;
    case '}': return DRIED_FOUNTAIN;
    case '_': return ALTAR;
    case '*': return ORB;
    default: return FLOOR;
  }
}

// The level drawn by `rows`; stairs found on it are recorded, and '@' marks Start.
inline Level drawLevel(const std::vector<std::string>& rows, Int depth = 1) {
  Level lv;
  lv.Depth = depth;
  lv.Name = "Test Level " + std::to_string(depth);
  for (Int y = 0; y < static_cast<Int>(rows.size()); ++y) {
    std::vector<Tile> row;
    for (Int x = 0; x < static_cast<Int>(rows[y].size()); ++x) {
      const char c = rows[y][x];
      row.push_back(Tile{tileFor(c)});
      if (c == '>') lv.StairDown = {x, y};
      if (c == '<') lv.StairUp = {x, y};
      if (c == '@') lv.Start = {x, y};
      if (c == '*') lv.HasOrb = true;
    }
    lv.Tiles.push_back(row);
  }
  lv.Seen.assign(lv.Tiles.size(), std::vector<bool>(lv.Tiles.empty() ? 0 : lv.Tiles[0].size(), false));
  return lv;
}

// A game on the drawn level with the player on '@' (or its Start), a fed 10/10 hero with an
// empty pack, a seeded gameplay generator and no monsters unless a test adds them.
inline GameState gameOn(const std::vector<std::string>& rows, Int depth = 1, std::uint64_t seed = 1) {
  GameState g;
  g.CurrentLevel = drawLevel(rows, depth);
  g.Player.X = g.CurrentLevel.Start.X;
  g.Player.Y = g.CurrentLevel.Start.Y;
  g.Player.HitPoints = 10;
  g.Player.MaxHitPoints = 10;
  g.Player.Hunger = 650;
  g.Player.BaseAC = 6;
  g.Player.Inventory = NewInventory();
  g.rng = NewRand(seed);
  g.runSeed = seed;
  g.Quest.ItemName = "the Test Relic";
  g.Quest.SenseFar = "You sense the Test Relic somewhere on this level...";
  g.Quest.SenseNear = "The relic hums nearby!";
  g.Quest.Pickup = "You grasp the Test Relic! Escape to the surface!";
  g.Quest.Victory = "You escape bearing the Test Relic.";
  g.updateFOV();
  return g;
}

inline Monster monsterAt(MonsterKind kind, Int x, Int y) {
  Monster m = monsterTemplate(kind);
  m.X = x;
  m.Y = y;
  return m;
}

inline Monster tameCatAt(Int x, Int y) {
  Monster m = monsterAt(MonsterFeralCat, x, y);
  m.Tame = true;
  return m;
}

inline bool logged(const GameState& g, const std::string& text) {
  return std::any_of(g.messages.begin(), g.messages.end(), [&](const LogEntry& e) { return e.Text == text; });
}

inline bool loggedContaining(const GameState& g, const std::string& piece) {
  return std::any_of(g.messages.begin(), g.messages.end(),
                     [&](const LogEntry& e) { return e.Text.find(piece) != std::string::npos; });
}

// The first seed from `from` whose first gameplay draw in [0, 100) satisfies `want`; tests use
// it to put a rule's first roll in a chosen band.
template <typename Pred>
std::uint64_t seedWhoseFirstRoll(Pred want, std::uint64_t from = 1) {
  for (std::uint64_t s = from;; ++s) {
    RandGen r = NewRand(s);
    if (want(r.Intn(100))) return s;
  }
}

}  // namespace tirn::core_test
