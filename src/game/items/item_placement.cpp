// The loot of a freshly generated level: scattered items, then three extra items per vault.
#include <unordered_set>
#include <vector>

#include "game/items/items.h"
#include "game/levels/placement.h"

namespace tirn {
namespace {

using Occupied = std::unordered_set<Position, PositionHash>;

void appendItem(Level& level, const Item& item, Position at) {
  PlacedItem p;
  p.Item = item;
  p.Position = at;
  level.Items.push_back(std::move(p));
}

}  // namespace

// Gathers the free cells first and draws among them, so an item is placed whenever the room has a
// single cell left. A full room returns before any draw. The room's corner coordinates are
// inclusive.
void placeInRoom(Level& level, const Room& room, ItemKind kind, Int depth, Occupied& occupied, RandGen& rng) {
  std::vector<Position> cells;
  for (Int y = room.Y1; y <= room.Y2; ++y) {
    for (Int x = room.X1; x <= room.X2; ++x) {
      if (!level.InBounds(x, y) || !isItemFloor(level.At(x, y))) continue;
      if (occupied.count({x, y})) continue;
      cells.push_back({x, y});
    }
  }
  if (cells.empty()) return;
  const Int idx = rng.Intn(static_cast<Int>(cells.size()));
  const Position at = cells[idx];
  occupied.insert(at);
  appendItem(level, makeItem(kind, depth, rng), at);
}

void placeItems(Level& level, Int depth, RandGen& rng) {
  // Seeding the set with the start and both stairs keeps loot off them.
  Occupied occupied{level.Start, level.StairDown, level.StairUp};

  std::vector<Position> candidates;
  for (Int y = 0; y < level.Height(); ++y) {
    for (Int x = 0; x < static_cast<Int>(level.Tiles[y].size()); ++x) {
      if (occupied.count({x, y}) || !isItemFloor(level.At(x, y))) continue;
      candidates.push_back({x, y});
    }
  }
  if (candidates.empty()) return;

  const Int n = static_cast<Int>(candidates.size());
  // Makes depth + 2 attempts, so depth 3 gives at most 5 scattered items.
  for (Int i = 0; i < depth + 2; ++i) {
    const ItemKind kind = rollItemKind(depth, rng);
    // The kind is rolled once and keeps up to five tries at a free cell. If all five hit taken
    // cells the item is dropped, so a crowded level can end up with fewer items.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const Int idx = rng.Intn(n);
      const Position at = candidates[idx];
      if (occupied.count(at)) continue;
      occupied.insert(at);
      appendItem(level, makeItem(kind, depth, rng), at);
      break;
    }
  }

  static constexpr ItemKind kVaultKinds[] = {ItemWeapon, ItemArmor, ItemGold};
  for (const Room& room : level.Rooms) {
    if (room.Kind != RoomVault) continue;
    for (int i = 0; i < 3; ++i) {
      // Weapon, armour and gold are equally likely here. Sharing the occupied set keeps vault loot
      // off the cells filled above.
      const Int pick = rng.Intn(3);
      placeInRoom(level, room, kVaultKinds[pick], depth, occupied, rng);
    }
  }
}

}  // namespace tirn
