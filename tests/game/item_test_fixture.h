#pragma once
// Small hand-built games for the item tests: a walled map with the cells a test carves out,
// a player with an empty pack, and a seeded generator.
#include <memory>
#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/items/items.h"

namespace tirn::testing_items {

// Every cell WALL except those a test carves.
inline Level wallLevel(Int w, Int h, Int depth = 1) {
  Level lv;
  lv.Tiles.assign(h, std::vector<Tile>(w, Tile{WALL}));
  lv.Seen.assign(h, std::vector<bool>(w, false));
  lv.Depth = depth;
  return lv;
}

inline void carve(Level& lv, Int x1, Int y1, Int x2, Int y2, std::uint8_t code = FLOOR) {
  for (Int y = y1; y <= y2; ++y)
    for (Int x = x1; x <= x2; ++x) lv.Set(x, y, code);
}

// A game on a 20x5 map whose row 2 is a corridor from x=1 to x=18, player at (1,2).
inline GameState corridorGame(std::uint64_t seed = 1) {
  GameState g;
  g.rng = RandGen(seed);
  g.CurrentLevel = wallLevel(20, 5);
  carve(g.CurrentLevel, 1, 2, 18, 2, CORRIDOR);
  g.visible.assign(5, std::vector<bool>(20, false));
  g.Player.Inventory = NewInventory();
  g.Player.X = 1;
  g.Player.Y = 2;
  g.Player.HitPoints = 20;
  g.Player.MaxHitPoints = 20;
  g.Player.Hunger = 700;
  g.Player.BaseAC = 6;
  return g;
}

inline Item templateItem(const std::string& name) {
  const Item* t = findTemplate(name);
  return t ? *t : Item{};
}

inline ItemRef ref(const Item& it) { return std::make_shared<Item>(it); }

inline ItemRef stackOf(const std::string& name, Int count) {
  auto it = ref(templateItem(name));
  it->Count = count;
  return it;
}

inline Item curio(const std::string& name, ItemEffect effect) {
  Item it;
  it.Kind = ItemCurio;
  it.Effect = effect;
  it.Name = name;
  it.Glyph = U'&';
  return it;
}

inline Item ratCorpse() {
  Item it = templateItem("Apple");
  it.Name = "rat corpse";
  it.IsCorpse = true;
  it.CorpseKind = MonsterRat;
  it.Nutrition = 136;
  return it;
}

// A monster that stays put: peaceful monsters never act, and thrown items and fire leave
// them peaceful.
inline Monster still(MonsterKind kind, const std::string& name, Int x, Int y, Int hp = 30, Int ac = 0) {
  Monster m;
  m.Kind = kind;
  m.Name = name;
  m.X = x;
  m.Y = y;
  m.HitPoints = hp;
  m.MaxHitPoints = hp;
  m.AC = ac;
  m.Peaceful = true;
  return m;
}

inline bool logged(const GameState& g, const std::string& text) {
  for (const LogEntry& e : g.messages)
    if (e.Text == text) return true;
  return false;
}

inline bool loggedContaining(const GameState& g, const std::string& part) {
  for (const LogEntry& e : g.messages)
    if (e.Text.find(part) != std::string::npos) return true;
  return false;
}

// The first seed whose first draw of Intn(n) equals want: lets a test pick the outcome of a
// rule's first random draw without reaching into the rule.
inline std::uint64_t seedForFirstDraw(Int n, Int want) {
  for (std::uint64_t s = 1;; ++s) {
    RandGen r(s);
    if (r.Intn(n) == want) return s;
  }
}

}  // namespace tirn::testing_items
