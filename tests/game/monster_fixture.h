#pragma once
// Small hand-drawn levels and seeded generators for the creature and combat tests.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/world/game_state.h"
#include "game/creatures/monsters.h"

namespace tirn::testing {

// Builds a level from rows of text: '#' wall, '.' floor, ',' corridor, '+' closed door,
// '/' open door, '~' lava, '>' down stair, '<' up stair, ' ' cave floor.
inline Level drawLevel(const std::vector<std::string>& rows, Int depth = 1) {
  Level lv;
  lv.Depth = depth;
  for (const std::string& row : rows) {
    std::vector<Tile> tiles;
    for (char c : row) {
      std::uint8_t code = FLOOR;
      switch (c) {
        case '#': code = WALL; break;
        case ',': code = CORRIDOR; break;
        case '+': code = DOOR; break;
        case '/': code = DOOR_OPEN; break;
        case '~': code = LAVA; break;
        case '>': code = STAIR_DOWN; break;
        case '<': code = STAIR_UP; break;
        case ' ': code = DUNGEON_FLOOR; break;
        default: code = FLOOR; break;
      }
      tiles.push_back(Tile{code});
    }
    lv.Tiles.push_back(std::move(tiles));
  }
  return lv;
}

// A running game on a drawn level with the player at (px, py): 100 hit points so that
// monster blows in the tests do not end the run, an empty pack and a seeded generator.
inline GameState gameOn(const std::vector<std::string>& rows, Int px, Int py, std::uint64_t seed = 1, Int depth = 1) {
  GameState g;
  g.CurrentLevel = drawLevel(rows, depth);
  g.Player.X = px;
  g.Player.Y = py;
  g.Player.HitPoints = 100;
  g.Player.MaxHitPoints = 100;
  g.Player.BaseAC = 6;
  g.Player.Level = 1;
  g.Player.Inventory = NewInventory();
  g.rng = RandGen(seed);
  g.turns = 100;
  return g;
}

inline Int addMonster(GameState& g, MonsterKind kind, Int x, Int y) {
  Monster m = monsterTemplate(kind);
  m.X = x;
  m.Y = y;
  g.CurrentLevel.Monsters.push_back(m);
  return static_cast<Int>(g.CurrentLevel.Monsters.size()) - 1;
}

// One required draw: Intn(n) must give `value`.
struct Draw {
  Int n;
  Int value;
};

// The first seed whose generator opens with exactly the given draws, so that a test can
// stage a particular d20 or dice result through the real rules.
inline std::uint64_t seedFor(std::initializer_list<Draw> draws) {
  for (std::uint64_t seed = 1; seed < 5'000'000; ++seed) {
    RandGen r(seed);
    bool ok = true;
    for (const Draw& d : draws) {
      if (r.Intn(d.n) != d.value) {
        ok = false;
        break;
      }
    }
    if (ok) return seed;
  }
  throw std::runtime_error("no seed opens with the requested draws");
}

inline bool logged(const GameState& g, const std::string& text) {
  for (const LogEntry& e : g.messages) {
    if (e.Text == text) return true;
  }
  return false;
}

}  // namespace tirn::testing
