#pragma once
// Dressing a level once its walls and floors exist: stairs, the arrival cell, doors,
// rubble or moss, wall torches and the quest item. Each step takes the generator of its own
// stream from the caller (placeStairs seeds its own).
#include <cstdint>
#include <utility>
#include <vector>

#include "game/world/rand_gen.h"
#include "game/world/types.h"

namespace tirn {

Int distBetween(Position a, Position b);  // Manhattan
Int chebyshev(Position a, Position b);

// Puts STAIR_DOWN on a random floor cell and STAIR_UP at least 24 steps (Manhattan) away, or
// as far as the level allows. Returns (down, up); both (-1, -1) with fewer than two floors.
std::pair<Position, Position> placeStairs(TileGrid& tiles, std::uint64_t seed, Int depth);

// A random cell at Manhattan distance >= minDist from ref, else the farthest one.
// `floors` must not be empty.
Position pickFarFrom(const std::vector<Position>& floors, Position ref, Int minDist, RandGen& rng);

// The player's arrival cell: beside the up stairs when possible, never on a stair.
Position chooseStartPosition(Position preferred, const std::vector<Position>& floors, Position stairDown,
                             Position stairUp, RandGen& rng);

// Turns corridor mouths next to room floor into doors, half of them open.
void placeDoors(TileGrid& tiles, const std::vector<Room>& rooms, RandGen& rng);

// Sets one FLOOR or DUNGEON_FLOOR cell in `oneIn` (on average) to `decor`.
void scatterDecor(TileGrid& tiles, RandGen& rng, std::uint8_t decor, Int oneIn);

// Wall cells that carry a torch, at most one per wall of about one room in three.
std::vector<Position> placeTorches(const TileGrid& tiles, const std::vector<Room>& rooms, RandGen& rng);

// Removes the down stairs and puts the quest item (ORB) on a free floor cell.
void placeOrb(Level& level, RandGen& rng);

}  // namespace tirn
