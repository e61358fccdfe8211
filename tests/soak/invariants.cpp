/*
 * Inspects a game state and gathers broken rules as text lines, and separately tests whether
 * saving survives a reload. The check functions append to one shared vector and carry on after a
 * failure, so a single call can report several faults. None of them changes the state. The round
 * trip compares encoded bytes rather than live objects.
 */
#include "soak/invariants.h"

#include <set>
#include <sstream>
#include <utility>

#include "game/files/save_file.h"

namespace tirn::soak {

namespace {

constexpr Int kDeepest = 15;

std::string at(Int x, Int y) {
  std::ostringstream s;
  s << "(" << x << "," << y << ")";
  return s.str();
}

// Rows are measured one by one because a level of the right height could still hold a short or
// long row.
bool wellShaped(const Level& level) {
  if (level.Height() != kMapHeight) return false;
  for (const auto& row : level.Tiles) {
    if (static_cast<Int>(row.size()) != kMapWidth) return false;
  }
  return true;
}

void checkPlayer(const GameState& gs, std::vector<std::string>& out) {
  const Player& p = gs.Player;
  const Level& level = gs.CurrentLevel;
  // The bounds test comes first so that the tile lookup in the next branch only sees a cell on the
  // map.
  if (!level.InBounds(p.X, p.Y)) {
    out.push_back("player off the map at " + at(p.X, p.Y));
  } else if (!IsWalkable(level.At(p.X, p.Y))) {
    out.push_back("player on " + TileType(level.At(p.X, p.Y)) + " at " + at(p.X, p.Y));
  }
  if (p.MaxHitPoints < 1) out.push_back("max hit points " + std::to_string(p.MaxHitPoints));
  if (p.HitPoints > p.MaxHitPoints) {
    out.push_back("hit points " + std::to_string(p.HitPoints) + " above max " + std::to_string(p.MaxHitPoints));
  }
  if (!p.Dead && p.HitPoints < 1) out.push_back("alive with " + std::to_string(p.HitPoints) + " hit points");
}

void checkMonsters(const GameState& gs, std::vector<std::string>& out) {
  const Level& level = gs.CurrentLevel;
  // Cells claimed so far. A failed insert means an earlier monster holds the cell, so three
  // monsters on one cell give two reports. Monsters off the map are skipped before they reach it.
  std::set<std::pair<Int, Int>> taken;
  for (const Monster& m : level.Monsters) {
    std::string who = m.Name + " at " + at(m.X, m.Y);
    if (!level.InBounds(m.X, m.Y)) {
      out.push_back(who + " is off the map");
      continue;
    }
    if (!IsWalkable(level.At(m.X, m.Y))) out.push_back(who + " stands on " + TileType(level.At(m.X, m.Y)));
    if (m.IsDead()) out.push_back(who + " is dead but still listed");
    if (m.X == gs.Player.X && m.Y == gs.Player.Y && !gs.Player.Dead) out.push_back(who + " shares the player's cell");
    if (!taken.insert({m.X, m.Y}).second) out.push_back(who + " shares its cell with another monster");
  }
}

void checkInventory(const GameState& gs, std::vector<std::string>& out) {
  const auto& inv = gs.Player.Inventory;
  if (!inv) {
    out.push_back("player has no pack");
    return;
  }
  // Holds addresses, not contents: two separate but identical items are fine, while one object in
  // two slots is reported. Empty slots are never added.
  std::set<const Item*> seen;
  for (Int i = 0; i < Inventory::kSlots; ++i) {
    const ItemRef& item = inv->Slots[i];
    if (item && !seen.insert(item.get()).second) out.push_back("one item in two slots (slot " + std::to_string(i) + ")");
  }
  // Matches by address too, so a wielded copy of a packed item still counts as missing from the
  // pack.
  auto inPack = [&](const ItemRef& ref) { return seen.count(ref.get()) > 0; };
  if (inv->Weapon && !inPack(inv->Weapon)) out.push_back("wielded weapon is not in the pack");
  if (inv->Armor && !inPack(inv->Armor)) out.push_back("worn armour is not in the pack");
  if (inv->Gold < 0) out.push_back("negative gold");
}

void checkLevels(const GameState& gs, std::vector<std::string>& out) {
  const Level& level = gs.CurrentLevel;
  if (level.Depth < 1 || level.Depth > kDeepest) out.push_back("current depth " + std::to_string(level.Depth));
  if (!wellShaped(level)) out.push_back("current level is not 80 x 22");
  for (const PlacedItem& pi : level.Items) {
    if (!level.InBounds(pi.Position.X, pi.Position.Y)) out.push_back("item " + pi.Item.Name + " off the map");
  }
  for (const auto& [depth, cached] : gs.levelCache) {
    std::string d = "cached level " + std::to_string(depth);
    if (depth < 1 || depth > kDeepest) out.push_back(d + " is outside the dungeon");
    if (cached.Depth != depth) out.push_back(d + " says it is depth " + std::to_string(cached.Depth));
    if (!wellShaped(cached)) out.push_back(d + " is not 80 x 22");
  }
  // The snapshot of the current depth may lag behind play, but never changes the level's
  // layout of stairs.
  auto it = gs.levelCache.find(level.Depth);
  // Having no cached copy of the current depth is allowed; only a copy that exists must agree on
  // both stairs.
  if (it != gs.levelCache.end()) {
    const Level& cached = it->second;
    if (!(cached.StairUp == level.StairUp) || !(cached.StairDown == level.StairDown)) {
      out.push_back("cached copy of the current level has other stairs");
    }
  }
  if (gs.DeepestDepth() < level.Depth) out.push_back("deepest depth below the current one");
}

}  // namespace

std::vector<std::string> CheckInvariants(const GameState& gs) {
  std::vector<std::string> out;
  checkLevels(gs, out);
  checkPlayer(gs, out);
  checkMonsters(gs, out);
  checkInventory(gs, out);
  return out;
}

std::string SaveRoundTrip(GameState& gs) {
  std::string first = EncodeSave(gs, /*reuse=*/false);
  LoadResult loaded = DecodeSave(first);
  if (!loaded.ok()) return "the save does not load: " + loaded.Error;
  std::string second = EncodeSave(*loaded.Game, /*reuse=*/false);
  // Equal bytes show only that what the encoder writes survives loading; a field it never writes
  // can't show up as a difference here.
  if (first == second) return "";
  std::size_t at = 0;
  while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
  // Starts up to 40 bytes before the difference: at byte 100 the excerpt covers 60 to 139, at byte
  // 10 it starts at 0. Since the scan stops at the end of the shorter save, this start lies within
  // both strings and substr can't throw.
  const std::size_t from = at > 40 ? at - 40 : 0;
  return "save -> load -> save differs at byte " + std::to_string(at) + ": ..." + first.substr(from, 80) +
         "... became ..." + second.substr(from, 80) + "...";
}

}  // namespace tirn::soak
