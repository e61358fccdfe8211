#pragma once
// Level generation: GenerateLevel builds the whole level of a depth from the run seed.
// Depths 1 to 6 are rooms and corridors, 7 and deeper are caves. A level is a pure function
// of (w, h, depth, runSeed): every random step draws from its own stream seeded from those.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/types.h"

namespace tirn {

Level GenerateLevel(Int w, Int h, Int depth, std::uint64_t runSeed);

// The level's display name: "Surface", "Dungeon Level N", "Cavern Level N", "Depths of Earth".
std::string levelName(Int depth);

// Every FLOOR or DUNGEON_FLOOR cell, row by row (top row first, left to right).
std::vector<Position> floorPosList(const TileGrid& tiles);

// Number of WALL cells, and of every other cell.
Int countWalls(const TileGrid& tiles);
Int CountFloors(const TileGrid& tiles);

// The steps both builders end with: the finished tiles with their counts, stairs and start
// go into the level, then its loot and its monsters, each from its own stream of the level
// seed S (run seed XOR depth).
void finishLevelLayout(Level& level, TileGrid&& tiles, Int depth, Position start, Position down, Position up);
void populateLevel(Level& level, Int depth, std::uint64_t levelSeed);

}  // namespace tirn
