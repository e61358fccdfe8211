/*
 * Adds to a carved map what play on it needs: stairs, an arrival cell, doors, ground decoration,
 * torches and the quest item. Random choices come from the RandGen passed in, except in
 * placeStairs, which seeds its own. The stairs must be chosen before chooseStartPosition runs,
 * since it takes both positions in order to avoid them, and placeOrb works on a filled Level,
 * whose items and monsters it steers around. Most steps write tile codes into the map, while
 * placeTorches leaves it alone and returns the cells.
 */
#include "game/levels/dressing.h"

#include <algorithm>
#include <cstdlib>

#include "game/levels/level_gen.h"

namespace tirn {
namespace {

// The four orthogonal directions in the fixed order east, west, south, north.
constexpr Position kOrthogonal[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

bool inGrid(const TileGrid& tiles, Int x, Int y) {
  return y >= 0 && y < static_cast<Int>(tiles.size()) && x >= 0 && x < static_cast<Int>(tiles[y].size());
}

std::uint8_t at(const TileGrid& tiles, Int x, Int y) { return tiles[y][x].Type; }

bool wallOrOff(const TileGrid& tiles, Int x, Int y) { return !inGrid(tiles, x, y) || at(tiles, x, y) == WALL; }

bool isStair(Position p, Position down, Position up) { return p == down || p == up; }

bool floorLike(std::uint8_t code) {
  return code == FLOOR || code == DUNGEON_FLOOR || code == RUBBLE || code == MOSS;
}

// A door site is a corridor cell squeezed between walls that opens straight onto room floor.
bool isDoorSite(const TileGrid& tiles, const std::vector<Room>& rooms, Int x, Int y) {
  if (at(tiles, x, y) != CORRIDOR) return false;
  const bool pinched = (wallOrOff(tiles, x, y - 1) && wallOrOff(tiles, x, y + 1)) ||
                       (wallOrOff(tiles, x - 1, y) && wallOrOff(tiles, x + 1, y));
  if (!pinched) return false;
  for (const Position d : kOrthogonal) {
    const Int nx = x + d.X, ny = y + d.Y;
    // The neighbour must be plain FLOOR, so decor scattered on it before the doors are placed
    // would hide the site.
    if (!inGrid(tiles, nx, ny) || at(tiles, nx, ny) != FLOOR) continue;
    for (const Room& r : rooms) {
      if (r.Contains(nx, ny)) return true;
    }
  }
  return false;
}

bool torchFits(const TileGrid& tiles, Int x, Int y) {
  if (!inGrid(tiles, x, y) || at(tiles, x, y) != WALL) return false;
  for (Int dy = -1; dy <= 1; ++dy) {
    for (Int dx = -1; dx <= 1; ++dx) {
      if (!inGrid(tiles, x + dx, y + dy)) continue;
      const std::uint8_t c = at(tiles, x + dx, y + dy);
      if (c == DOOR || c == DOOR_OPEN) return false;
    }
  }
  // Zero means the wall is buried in rock or faces no floor, two or more that it is a corner or a
  // thin partition; exactly one gives the torch a clear side to face.
  int facing = 0;
  for (const Position d : kOrthogonal) {
    if (inGrid(tiles, x + d.X, y + d.Y) && floorLike(at(tiles, x + d.X, y + d.Y))) ++facing;
  }
  return facing == 1;
}

}  // namespace

Int distBetween(Position a, Position b) { return std::llabs(a.X - b.X) + std::llabs(a.Y - b.Y); }

// Gives 1 for all eight neighbours, diagonals included, where distBetween gives 2 for a diagonal
// one.
Int chebyshev(Position a, Position b) { return std::max(std::llabs(a.X - b.X), std::llabs(a.Y - b.Y)); }

std::pair<Position, Position> placeStairs(TileGrid& tiles, std::uint64_t seed, Int /*depth*/) {
  RandGen rng = NewRand(seed);
  const std::vector<Position> floors = floorPosList(tiles);
  if (floors.size() < 2) return {kNoPosition, kNoPosition};
  const Position down = floors[rng.Intn(static_cast<Int>(floors.size()))];
  // With two or more distinct cells even the farthest-cell fallback lies at least one step from
  // down, so the two stairs do not land on the same cell.
  const Position up = pickFarFrom(floors, down, 24, rng);
  tiles[down.Y][down.X].Type = STAIR_DOWN;
  tiles[up.Y][up.X].Type = STAIR_UP;
  return {down, up};
}

Position pickFarFrom(const std::vector<Position>& floors, Position ref, Int minDist, RandGen& rng) {
  std::vector<Position> candidates;
  for (const Position p : floors) {
    if (distBetween(p, ref) >= minDist) candidates.push_back(p);
  }
  if (!candidates.empty()) return candidates[rng.Intn(static_cast<Int>(candidates.size()))];
  Position best = floors.empty() ? kNoPosition : floors[0];
  Int bestDist = -1;
  for (const Position p : floors) {
    const Int d = distBetween(p, ref);
    if (d > bestDist) {
      best = p;
      bestDist = d;
    }
  }
  return best;
}

// Tries in order a random cell touching the up stairs, the preferred cell if it is in the list,
// random picks, and a plain scan. A stair cell is returned only when the list holds nothing else,
// and an empty list gives kNoPosition.
Position chooseStartPosition(Position preferred, const std::vector<Position>& floors, Position stairDown,
                             Position stairUp, RandGen& rng) {
  if (floors.empty()) return kNoPosition;
  std::vector<Position> besideUp;
  for (const Position p : floors) {
    if (!isStair(p, stairDown, stairUp) && chebyshev(p, stairUp) == 1) besideUp.push_back(p);
  }
  if (!besideUp.empty()) return besideUp[rng.Intn(static_cast<Int>(besideUp.size()))];

  if (!isStair(preferred, stairDown, stairUp) &&
      std::find(floors.begin(), floors.end(), preferred) != floors.end()) {
    return preferred;
  }

  const Int n = static_cast<Int>(floors.size());
  const Position fallback = floors[rng.Intn(n)];
  // Random picks can keep hitting stairs: with 3 cells, 2 of them stairs, all six tries miss about
  // 9% of the time. The scan below then finds the free cell.
  for (Int i = 0; i < 2 * n; ++i) {
    const Position p = floors[rng.Intn(n)];
    if (!isStair(p, stairDown, stairUp)) return p;
  }
  for (const Position p : floors) {
    if (!isStair(p, stairDown, stairUp)) return p;
  }
  return fallback;
}

void placeDoors(TileGrid& tiles, const std::vector<Room>& rooms, RandGen& rng) {
  const Int h = static_cast<Int>(tiles.size());
  // Marks keep doors at least four cells apart along one straight corridor.
  BoolGrid marked(tiles.size());
  for (Int y = 0; y < h; ++y) marked[y].assign(tiles[y].size(), false);

  for (Int y = 0; y < h; ++y) {
    const Int w = static_cast<Int>(tiles[y].size());
    for (Int x = 0; x < w; ++x) {
      if (marked[y][x] || !isDoorSite(tiles, rooms, x, y)) continue;
      tiles[y][x].Type = rng.Intn(2) == 0 ? DOOR_OPEN : DOOR;
      marked[y][x] = true;
      // A door at x = 5 in a row marks 6, 7 and 8, so the next one can come at 9. Marking stops
      // where the corridor does.
      for (const Position d : kOrthogonal) {
        for (Int step = 1; step <= 3; ++step) {
          const Int nx = x + d.X * step, ny = y + d.Y * step;
          if (!inGrid(tiles, nx, ny) || at(tiles, nx, ny) != CORRIDOR) break;
          marked[ny][nx] = true;
        }
      }
    }
  }
}

void scatterDecor(TileGrid& tiles, RandGen& rng, std::uint8_t decor, Int oneIn) {
  // A oneIn of zero or less is taken as 1, which turns every plain floor cell into decor.
  const Int n = std::max<Int>(oneIn, 1);
  for (auto& row : tiles) {
    for (Tile& t : row) {
      if (t.Type != FLOOR && t.Type != DUNGEON_FLOOR) continue;
      if (rng.Intn(n) == 0) t.Type = decor;
    }
  }
}

std::vector<Position> placeTorches(const TileGrid& tiles, const std::vector<Room>& rooms, RandGen& rng) {
  std::vector<Position> torches;
  if (tiles.empty() || tiles[0].empty()) return torches;
  constexpr Int kOffsets[5] = {0, 1, -1, 2, -2};
  for (const Room& r : rooms) {
    if (rng.Intn(3) != 0) continue;
    const Int mx = (r.X1 + r.X2) / 2, my = (r.Y1 + r.Y2) / 2;
    struct Wall {
      Position mid;
      bool alongRow;
    };
    // X2 and Y2 are the last cells inside the room, so its walls lie one further out. The offsets
    // work outwards from the middle: with X1 = 4 and X2 = 9 the columns tried are 6, 7, 5, 8 and
    // 4.
    const Wall walls[4] = {{{mx, r.Y1 - 1}, true}, {{mx, r.Y2 + 1}, true}, {{r.X1 - 1, my}, false},
                           {{r.X2 + 1, my}, false}};
    for (const Wall& wall : walls) {
      for (const Int off : kOffsets) {
        const Position c = wall.alongRow ? Position{wall.mid.X + off, wall.mid.Y} : Position{wall.mid.X, wall.mid.Y + off};
        if (torchFits(tiles, c.X, c.Y)) {
          torches.push_back(c);
          break;
        }
      }
    }
  }
  return torches;
}

void placeOrb(Level& level, RandGen& rng) {
  const Position down = level.StairDown;
  // The old stair cell becomes floor and so can be picked for the orb itself. The bounds check
  // covers a level without down stairs, whose position is off the map.
  if (level.InBounds(down.X, down.Y) && level.At(down.X, down.Y) == STAIR_DOWN) level.Set(down.X, down.Y, FLOOR);
  level.StairDown = kNoPosition;

  std::vector<Position> occupied{level.Start, level.StairUp};
  for (const PlacedItem& it : level.Items) occupied.push_back(it.Position);
  for (const Monster& m : level.Monsters) occupied.push_back(m.Pos());

  std::vector<Position> candidates;
  for (Int y = 0; y < level.Height(); ++y) {
    for (Int x = 0; x < static_cast<Int>(level.Tiles[y].size()); ++x) {
      const std::uint8_t c = level.At(x, y);
      if (c != FLOOR && c != CORRIDOR && c != DUNGEON_FLOOR) continue;
      const Position p{x, y};
      if (std::find(occupied.begin(), occupied.end(), p) != occupied.end()) continue;
      candidates.push_back(p);
    }
  }
  // Without a free cell the level has no down stairs and gets no orb, and HasOrb keeps its value.
  if (candidates.empty()) return;
  const Position orb = candidates[rng.Intn(static_cast<Int>(candidates.size()))];
  level.Set(orb.X, orb.Y, ORB);
  level.HasOrb = true;
}

}  // namespace tirn
