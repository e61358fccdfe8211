#pragma once
// Cave levels (depth 7 and deeper): a cellular automaton grown from clusters of random seeds,
// widened by round chambers, thinned into pillars and lava pools on the deepest levels, and
// repaired so that every passable cell can be reached from every other.
#include <cstdint>
#include <utility>
#include <vector>

#include "game/world/rand_gen.h"
#include "game/world/types.h"

namespace tirn {

// H rows of W flags, non-zero where the cave is open (bytes rather than bits: the automaton
// reads every cell's eight neighbours on each pass).
using OpenGrid = std::vector<std::vector<std::uint8_t>>;

void seedCaves(OpenGrid& cells, RandGen& rng, Int numSeeds, Int depth);
void carveCaveChambers(OpenGrid& cells, RandGen& rng, Int depth);
void pruneDeepOpenSpace(TileGrid& tiles, RandGen& rng, Int depth);
void addDeepLavaPools(TileGrid& tiles, RandGen& rng, Int depth);
// The best centre for a lava pool and its score; ((-1, -1), -1) when there is none.
std::pair<Position, Int> bestLavaCenter(const TileGrid& tiles, RandGen& rng, Int depth);

// Passable cells among the 8 around pos, and among the 24 of the 5 x 5 block around it.
Int countWalkableNeighbors(const TileGrid& tiles, Position pos);
Int countWalkableNeighbors2(const TileGrid& tiles, Position pos);

// Connectivity over passable cells through the four orthogonal neighbours.
bool isConnected(const TileGrid& tiles);
void ensureConnectivity(TileGrid& tiles);
std::vector<Position> bfsComponent(const TileGrid& tiles, Position start, BoolGrid& visited);
Position closestTo(Position target, const std::vector<Position>& cells);
void carveCorridor(TileGrid& tiles, Position p1, Position p2);

Level genCaveLevel(Int w, Int h, Int depth, std::uint64_t runSeed);

}  // namespace tirn
