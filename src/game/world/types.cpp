/*
 * Answers small questions about the game's records: what a tile allows, what things are called,
 * how far apart cells are and whether rooms collide. Tile questions, asked by code or through a
 * Tile, end in traits and one table, so a tile's behaviour is changed in a single row.
 */
#include "game/world/types.h"

#include <algorithm>
#include <cstdlib>

namespace tirn {
namespace {

struct TileTraits {
  const char* name;
  bool walkable, passable, blocksSight, itemFloor;
};

// The row number is the TileCode, so rows must keep the order of that enumeration and a new tile
// goes at the end of both. Lava can be walked on but does not connect areas; a closed door is the
// reverse.
constexpr TileTraits kTileTraits[] = {
    {"FLOOR", true, true, false, true},
    {"WALL", false, false, true, false},
    {"STAIR_DOWN", true, true, false, false},
    {"STAIR_UP", true, true, false, false},
    {"CORRIDOR", true, true, false, true},
    {"LAVA", true, false, false, false},
    {"FOUNTAIN", true, true, false, false},
    {"ORB", true, true, false, false},
    {"DUNGEON_FLOOR", true, true, false, true},
    {"ALTAR", true, true, false, false},
    {"DRIED_FOUNTAIN", true, true, false, false},
    {"DOOR", false, true, true, false},
    {"RUBBLE", true, true, false, false},
    {"MOSS", true, true, false, false},
    {"DOOR_OPEN", true, true, false, false},
};
// Follows the table's length: 15 rows make codes 0 to 14 valid.
constexpr std::uint8_t kTileCodes = sizeof(kTileTraits) / sizeof(kTileTraits[0]);

// Codes past the table are undefined: not walkable, not passable, see-through.
constexpr TileTraits kUndefinedTile{"", false, false, false, false};

// The code is unsigned, so the upper bound is the only check needed.
const TileTraits& traits(std::uint8_t code) { return code < kTileCodes ? kTileTraits[code] : kUndefinedTile; }

}  // namespace

bool IsWalkable(std::uint8_t code) { return traits(code).walkable; }
bool IsPassable(std::uint8_t code) { return traits(code).passable; }
bool BlocksSight(std::uint8_t code) { return traits(code).blocksSight; }
bool isItemFloor(std::uint8_t code) { return traits(code).itemFloor; }
std::string TileType(std::uint8_t code) { return traits(code).name; }

// The tirn:: prefix is required: without it the name would find this member, which takes no
// argument.
bool Tile::IsWalkable() const { return tirn::IsWalkable(Type); }
bool Tile::IsPassable() const { return tirn::IsPassable(Type); }
bool Tile::BlocksSight() const { return tirn::BlocksSight(Type); }

std::string Label(ItemKind kind) {
  switch (kind) {
    case ItemPotion: return "Potions";
    case ItemScroll: return "Scrolls";
    case ItemWeapon: return "Weapons";
    case ItemArmor: return "Armor";
    case ItemFood: return "Food";
    case ItemCurio: return "Curios";
    default: return "Other";
  }
}

std::string MonsterKindName(MonsterKind kind) {
  static const char* const kNames[] = {"rat",   "bat",        "snake",           "goblin",       "orc",
                                       "ogre",  "troll",      "wraith",          "shopkeeper",   "snapping turtle",
                                       "stone golem", "feral cat", "kobold", "green slime"};
  // The limit 13 is the last index of kNames and must grow with it when a kind is appended.
  if (kind < 0 || kind > 13) return kNames[0];
  return kNames[kind];
}

// From (2, 3) to (5, 4) the differences are 3 and 1, so the distance is 3.
Int Distance(Position a, Position b) { return std::max(std::llabs(a.X - b.X), std::llabs(a.Y - b.Y)); }

// Integer halves round toward the X1, Y1 corner: columns 2 to 5 give 3.
Position Room::Center() const { return {X1 + (X2 - X1) / 2, Y1 + (Y2 - Y1) / 2}; }

bool Room::Contains(Int x, Int y) const { return X1 <= x && x <= X2 && Y1 <= y && y <= Y2; }

// Both rooms grow, so padding counts twice. With padding 1, a room ending at column 5 meets one
// starting at 7, since both reach 6, but not one starting at 8.
bool Room::intersects(const Room& o, Int padding) const {
  return o.X2 + padding >= X1 - padding && o.X1 - padding <= X2 + padding && o.Y2 + padding >= Y1 - padding &&
         o.Y1 - padding <= Y2 + padding;
}

std::string LogEntry::Display() const {
  if (Count > 1) return Text + " (x" + std::to_string(Count) + ")";
  return Text;
}

std::shared_ptr<Inventory> NewInventory() { return std::make_shared<Inventory>(); }

}  // namespace tirn
