/*
 * Routes a depth to its level builder and supplies the naming, counting and finishing steps.
 * finishLevelLayout must run before populateLevel, because the placement calls see the map only
 * through the level. The wall and floor totals are a snapshot, so later tile changes do not update
 * them.
 */
#include "game/levels/level_gen.h"

#include "game/levels/cave_level.h"
#include "game/levels/placement.h"
#include "game/world/rand_gen.h"
#include "game/levels/room_level.h"

namespace tirn {

void finishLevelLayout(Level& level, TileGrid&& tiles, Int depth, Position start, Position down, Position up) {
  // Counting comes first because the move leaves tiles without its cells.
  level.WallCount = countWalls(tiles);
  level.FloorCount = CountFloors(tiles);
  level.Tiles = std::move(tiles);
  level.Depth = depth;
  level.Start = start;
  level.StairDown = down;
  level.StairUp = up;
}

void populateLevel(Level& level, Int depth, std::uint64_t levelSeed) {
  RandGen itemRng = NewRand(levelSeed ^ stream::kItems);
  placeItems(level, depth, itemRng);
  RandGen monsterRng = NewRand(levelSeed ^ stream::kMonsters);
  placeMonsters(level, depth, monsterRng);
}

Level GenerateLevel(Int w, Int h, Int depth, std::uint64_t runSeed) {
  if (depth < 7) return genRoomLevel(w, h, depth, runSeed);
  return genCaveLevel(w, h, depth, runSeed);
}

std::string levelName(Int depth) {
  if (depth <= 1) return "Surface";
  // The number shown is one less than the depth: depth 2 is Dungeon Level 1 and depth 7 is Cavern
  // Level 6.
  if (depth <= 6) return "Dungeon Level " + std::to_string(depth - 1);
  if (depth <= 10) return "Cavern Level " + std::to_string(depth - 1);
  return "Depths of Earth";
}

std::vector<Position> floorPosList(const TileGrid& tiles) {
  std::vector<Position> out;
  for (std::size_t y = 0; y < tiles.size(); ++y) {
    for (std::size_t x = 0; x < tiles[y].size(); ++x) {
      const std::uint8_t c = tiles[y][x].Type;
      if (c == FLOOR || c == DUNGEON_FLOOR) out.push_back({static_cast<Int>(x), static_cast<Int>(y)});
    }
  }
  return out;
}

Int countWalls(const TileGrid& tiles) {
  Int n = 0;
  for (const auto& row : tiles) {
    for (const Tile& t : row) n += t.Type == WALL ? 1 : 0;
  }
  return n;
}

Int CountFloors(const TileGrid& tiles) {
  Int n = 0;
  for (const auto& row : tiles) {
    // Corridors and fountains count here too, so the total can exceed the length of floorPosList.
    for (const Tile& t : row) n += t.Type != WALL ? 1 : 0;
  }
  return n;
}

}  // namespace tirn
