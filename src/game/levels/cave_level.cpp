/*
 * Grows a cave map from the run seed and depth and turns it into a finished level. genCaveLevel
 * drives the work: seedCaves, smoothPass and carveCaveChambers shape an OpenGrid of open and
 * closed bytes, which then becomes a TileGrid for pruning, moss, connectivity repair and lava. One
 * RandGen runs through these steps, so a draw added or dropped in one shifts what the later ones
 * get; the stairs and the quest item use seeds of their own. The repair has to follow pruning,
 * which can cut passages, and come before the lava, whose pools stay only if the map is connected.
 */
#include "game/levels/cave_level.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "game/levels/dressing.h"
#include "game/levels/level_gen.h"

namespace tirn {
namespace {

constexpr Position kOrthogonal[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

Int gridHeight(const TileGrid& t) { return static_cast<Int>(t.size()); }

bool inGrid(const TileGrid& tiles, Int x, Int y) {
  return y >= 0 && y < gridHeight(tiles) && x >= 0 && x < static_cast<Int>(tiles[y].size());
}

// IsPassable as a table: connectivity checks ask it for every cell of the map many times over.
const std::array<bool, 256>& passableTable() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = IsPassable(static_cast<std::uint8_t>(c));
    return t;
  }();
  return table;
}

bool passable(std::uint8_t code) { return passableTable()[code]; }

// Off the map counts as closed, so the neighbour counts can look past the edge without a check of
// their own.
bool passableAt(const TileGrid& tiles, Int x, Int y) { return inGrid(tiles, x, y) && passable(tiles[y][x].Type); }

Int manhattan(Position a, Position b) { return std::llabs(a.X - b.X) + std::llabs(a.Y - b.Y); }

// Adds up eight comparisons to a count from 0 to 8. It reads x - 1 and x + 1 unchecked, so callers
// must stay off the first and last columns.
Int openNeighbours(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below, Int x) {
  return (above[x - 1] != 0) + (above[x] != 0) + (above[x + 1] != 0) + (row[x - 1] != 0) + (row[x + 1] != 0) +
         (below[x - 1] != 0) + (below[x] != 0) + (below[x + 1] != 0);
}

// One automaton pass over the interior; every cell is decided from the previous grid.
// ruleA grows the cave (and pierces the middle of wide open areas), the other rule erodes it.
OpenGrid smoothPass(const OpenGrid& prev, bool ruleA) {
  OpenGrid next = prev;
  const Int h = static_cast<Int>(prev.size());
  for (Int y = 1; y + 1 < h; ++y) {
    const Int w = static_cast<Int>(prev[y].size());
    const std::uint8_t* above = prev[y - 1].data();
    const std::uint8_t* below = prev[y + 1].data();
    for (Int x = 1; x + 1 < w; ++x) {
      const Int n = openNeighbours(above, prev[y].data(), below, x);
      // Rule A opens a closed cell with 4 or more open neighbours and closes an open one with 0, 1
      // or 8. The other rule closes at 0 to 2, opens at 7 or 8 and leaves cells with 3 to 6 as
      // they are.
      if (ruleA) {
        if (!prev[y][x] && n >= 4) next[y][x] = 1;
        else if (prev[y][x] && (n < 2 || n == 8)) next[y][x] = 0;
      } else {
        if (n < 3) next[y][x] = 0;
        else if (n > 6) next[y][x] = 1;
      }
    }
  }
  return next;
}

// The passable cells split into orthogonally connected components, in the row-scan order of
// each component's first cell; each lists its cells in the order a breadth-first flood
// (east, west, south, north) reaches them, exactly as bfsComponent would. Works on flat
// arrays because the repair runs it once per corridor it carves.
std::vector<std::vector<Position>> passableComponents(const TileGrid& tiles) {
  const Int h = gridHeight(tiles);
  Int w = 0;
  for (const auto& row : tiles) w = std::max(w, static_cast<Int>(row.size()));
  std::vector<std::uint8_t> open(static_cast<std::size_t>(w * h), 0);
  for (Int y = 0; y < h; ++y) {
    for (Int x = 0; x < static_cast<Int>(tiles[y].size()); ++x) open[y * w + x] = passable(tiles[y][x].Type);
  }

  std::vector<std::vector<Position>> components;
  for (Int start = 0; start < w * h; ++start) {
    if (!open[start]) continue;
    open[start] = 0;  // cleared once reached
    std::vector<Position> comp{{start % w, start / w}};
    for (std::size_t head = 0; head < comp.size(); ++head) {
      // A copy, because push_back below may move the vector's storage and leave a reference
      // dangling.
      const Position p = comp[head];
      for (const Position d : kOrthogonal) {
        const Int nx = p.X + d.X, ny = p.Y + d.Y;
        if (nx < 0 || nx >= w || ny < 0 || ny >= h || !open[ny * w + nx]) continue;
        open[ny * w + nx] = 0;
        comp.push_back({nx, ny});
      }
    }
    components.push_back(std::move(comp));
  }
  return components;
}

}  // namespace

// Opens random cells in clusters, then sprinkles single ones over the interior. At depth 7 with
// 1379 seeds this makes 4 clusters of 344 tries with a spread of 3, then 229 single tries. Tries
// may repeat a cell or miss the interior, so the number of opened cells varies.
void seedCaves(OpenGrid& cells, RandGen& rng, Int numSeeds, Int depth) {
  const Int h = static_cast<Int>(cells.size());
  const Int w = h > 0 ? static_cast<Int>(cells[0].size()) : 0;
  const Int clusters = std::min<Int>(depth / 4 + 3, 8);
  const Int spread = std::min<Int>(depth / 6 + 2, 6);
  const Int perCluster = std::max<Int>(numSeeds / clusters, 4);
  for (Int c = 0; c < clusters; ++c) {
    const Int cx = rng.Intn(w - 6);
    const Int cy = rng.Intn(h - 6);
    for (Int i = 0; i < perCluster; ++i) {
      const Int dx = rng.Intn(2 * spread + 1);
      const Int dy = rng.Intn(2 * spread + 1);
      const Int x = cx + 3 - spread + dx;
      const Int y = cy + 3 - spread + dy;
      if (1 < x && x < w - 1 && 1 < y && y < h - 1) cells[y][x] = 1;
    }
  }
  for (Int i = 0; i < numSeeds / 6; ++i) {
    const Int x = 3 + rng.Intn(w - 6);
    const Int y = 3 + rng.Intn(h - 6);
    // On a map narrower than 7 cells this could land on the border; the border stays rock.
    if (1 <= x && x < w - 1 && 1 <= y && y < h - 1) cells[y][x] = 1;
  }
}

// Opens filled discs whose number and size follow the depth: 3 at depth 7 with radius 2 to 4, but
// 2 at depth 11 with radius 2 or 3. The centre is (cx + 4, cy + 4), which keeps it 4 cells or more
// from the border.
void carveCaveChambers(OpenGrid& cells, RandGen& rng, Int depth) {
  const Int h = static_cast<Int>(cells.size());
  const Int w = h > 0 ? static_cast<Int>(cells[0].size()) : 0;
  const Int chambers = std::min<Int>(depth < 11 ? depth / 5 + 2 : depth / 8 + 1, 5);
  for (Int c = 0; c < chambers; ++c) {
    const Int cx = rng.Intn(w - 8);
    const Int cy = rng.Intn(h - 8);
    Int r = rng.Intn(3);
    if (depth < 11) {
      r += depth / 10 + 2;
    } else {
      // Replaces the radius drawn above, which has still used up one number of the stream.
      r = 2 + rng.Intn(2);
    }
    r = std::min<Int>(r, 6);
    for (Int y = 2; y < h - 1; ++y) {
      for (Int x = 2; x < w - 1; ++x) {
        const Int ddx = x - cx - 4, ddy = y - cy - 4;
        if (ddx * ddx + ddy * ddy <= r * r) cells[y][x] = 1;
      }
    }
  }
}

Int countWalkableNeighbors(const TileGrid& tiles, Position pos) {
  Int n = 0;
  for (Int dy = -1; dy <= 1; ++dy) {
    for (Int dx = -1; dx <= 1; ++dx) {
      if ((dx != 0 || dy != 0) && passableAt(tiles, pos.X + dx, pos.Y + dy)) ++n;
    }
  }
  return n;
}

Int countWalkableNeighbors2(const TileGrid& tiles, Position pos) {
  Int n = 0;
  for (Int dy = -2; dy <= 2; ++dy) {
    for (Int dx = -2; dx <= 2; ++dx) {
      if ((dx != 0 || dy != 0) && passableAt(tiles, pos.X + dx, pos.Y + dy)) ++n;
    }
  }
  return n;
}

// Turns crowded open cells into pillars. At least 6 of the 8 neighbours must be passable; the
// chance is then 1 in 4 up to depth 14, 1 in 3 up to 18 and 1 in 2 beyond. Walls go straight into
// the map being scanned, so a new pillar lowers the count for the cells after it and thins out
// further pillars nearby.
void pruneDeepOpenSpace(TileGrid& tiles, RandGen& rng, Int depth) {
  const Int pruneChance = depth < 15 ? 4 : (depth < 19 ? 3 : 2);
  const Int h = gridHeight(tiles);
  for (Int y = 2; y <= h - 3; ++y) {
    const Int w = static_cast<Int>(tiles[y].size());
    for (Int x = 2; x <= w - 3; ++x) {
      if (tiles[y][x].Type == WALL || countWalkableNeighbors(tiles, {x, y}) <= 5) continue;
      if (rng.Intn(pruneChance) == 0) tiles[y][x].Type = WALL;
    }
  }
}

std::pair<Position, Int> bestLavaCenter(const TileGrid& tiles, RandGen& rng, Int depth) {
  const Int m = depth < 15 ? 0 : 2;  // the deepest pools keep clear of the edges
  const Int h = gridHeight(tiles);
  Position best = kNoPosition;
  Int bestScore = -1;
  for (Int y = 2 + m; y < h - 2 - m; ++y) {
    const Int w = static_cast<Int>(tiles[y].size());
    for (Int x = 2 + m; x < w - 2 - m; ++x) {
      const std::uint8_t c = tiles[y][x].Type;
      if (c == WALL || c == STAIR_DOWN || c == STAIR_UP) continue;
      // Neighbours give up to 80 points and the random part at most 4, so before depth 14 the draw
      // just breaks ties: 7 neighbours reach 74 at best, while 8 start at 80.
      Int score = 10 * countWalkableNeighbors(tiles, {x, y});
      score += rng.Intn(5);
      // The wider block adds up to 24, enough for a cell with 7 neighbours and 23 in the block (at
      // least 93) to beat one with 8 and 8 (at most 92).
      if (depth >= 14) score += countWalkableNeighbors2(tiles, {x, y});
      if (score > bestScore) {
        bestScore = score;
        best = {x, y};
      }
    }
  }
  return {best, bestScore};
}

void addDeepLavaPools(TileGrid& tiles, RandGen& rng, Int depth) {
  struct cell {
    Int x, y;
    std::uint8_t was;
  };
  const Int pools = std::min<Int>((depth - 11) / 3 + 1, 4);
  const Int h = gridHeight(tiles);
  for (Int p = 0; p < pools; ++p) {
    const auto [c, score] = bestLavaCenter(tiles, rng, depth);
    // Before depth 14 a cell with one passable neighbour scores at most 14 and one with two at
    // least 20, so the limit of 18 asks for two.
    if (c == kNoPosition || score < 18) return;
    Int r = rng.Intn(2) + 1;
    if (depth >= 17) r = 2;  // the draw above is still made, keeping the stream in step
    std::vector<cell> changed;
    for (Int y = 2; y < h - 1; ++y) {
      const Int w = static_cast<Int>(tiles[y].size());
      for (Int x = 2; x < w - 1; ++x) {
        const Int dx = x - c.X, dy = y - c.Y;
        if (dx * dx + dy * dy > r * r || tiles[y][x].Type == WALL) continue;
        changed.push_back({x, y, tiles[y][x].Type});
        tiles[y][x].Type = LAVA;
      }
    }
    // A pool that cuts the cave in two is undone.
    if (!isConnected(tiles)) {
      // An undone pool still uses up one of the tries, and the next try scores the restored map
      // afresh.
      for (const cell& ch : changed) tiles[ch.y][ch.x].Type = ch.was;
    }
  }
}

bool isConnected(const TileGrid& tiles) {
  const Int h = gridHeight(tiles);
  Int w = 0;
  for (const auto& row : tiles) w = std::max(w, static_cast<Int>(row.size()));

  // Flood from the first passable cell in row order over a flat index (y * w + x), counting
  // what it reaches; this runs once per lava pool, so it avoids per-row allocations.
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(w * h), 0);
  std::vector<Int> queue;
  queue.reserve(static_cast<std::size_t>(w * h));
  Int total = 0;
  for (Int y = 0; y < h; ++y) {
    for (Int x = 0; x < static_cast<Int>(tiles[y].size()); ++x) {
      if (!passable(tiles[y][x].Type)) continue;
      ++total;
      if (queue.empty()) {
        queue.push_back(y * w + x);
        seen[y * w + x] = 1;
      }
    }
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const Int x = queue[head] % w, y = queue[head] / w;
    for (const Position d : kOrthogonal) {
      const Int nx = x + d.X, ny = y + d.Y;
      if (!passableAt(tiles, nx, ny) || seen[ny * w + nx]) continue;
      seen[ny * w + nx] = 1;
      queue.push_back(ny * w + nx);
    }
  }
  return static_cast<Int>(queue.size()) == total;  // no passable cell at all counts as connected
}

// Collects the component that holds start and marks it in visited, which must have the same shape
// as tiles. When calls share one visited grid, a later start inside a component already listed
// gives an empty result, as does a start that is impassable or off the map.
std::vector<Position> bfsComponent(const TileGrid& tiles, Position start, BoolGrid& visited) {
  std::vector<Position> out;
  if (!passableAt(tiles, start.X, start.Y) || visited[start.Y][start.X]) return out;
  visited[start.Y][start.X] = true;
  out.push_back(start);
  // `out` doubles as the queue: cells are appended in the order reached.
  for (std::size_t head = 0; head < out.size(); ++head) {
    const Position p = out[head];
    for (const Position d : kOrthogonal) {
      const Int nx = p.X + d.X, ny = p.Y + d.Y;
      if (!passableAt(tiles, nx, ny) || visited[ny][nx]) continue;
      visited[ny][nx] = true;
      out.push_back({nx, ny});
    }
  }
  return out;
}

// A centroid can fall on rock or inside another component, so this finds a real member cell near
// it. Ties go to the earlier cell, and an empty list gives kNoPosition.
Position closestTo(Position target, const std::vector<Position>& cells) {
  Position best = kNoPosition;
  Int bestDist = -1;
  for (const Position p : cells) {
    const Int d = manhattan(p, target);
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = p;
    }
  }
  return best;
}

// Opens an L: along p1's row to p2's column, then along that column to p2. From (2, 3) to (6, 8)
// it covers x 2 to 6 in row 3, then y 3 to 8 in column 6. Cells already walkable keep their tile.
void carveCorridor(TileGrid& tiles, Position p1, Position p2) {
  auto open = [&](Int x, Int y) {
    if (inGrid(tiles, x, y) && !IsWalkable(tiles[y][x].Type)) tiles[y][x].Type = FLOOR;
  };
  for (Int x = std::min(p1.X, p2.X); x <= std::max(p1.X, p2.X); ++x) open(x, p1.Y);
  for (Int y = std::min(p1.Y, p2.Y); y <= std::max(p1.Y, p2.Y); ++y) open(p2.X, y);
}

void ensureConnectivity(TileGrid& tiles) {
  // Each pass joins the two components whose centroids lie closest; a map already in one
  // piece (one component or none) is left as it is.
  for (int pass = 0; pass < 50; ++pass) {
    // Worked out again on each pass, because a corridor may run through a third component and join
    // that one too.
    const std::vector<std::vector<Position>> components = passableComponents(tiles);
    if (components.size() < 2) return;

    std::vector<Position> centroids;
    for (const auto& comp : components) {
      Int sx = 0, sy = 0;
      for (const Position p : comp) {
        sx += p.X;
        sy += p.Y;
      }
      const Int n = static_cast<Int>(comp.size());
      centroids.push_back({sx / n, sy / n});
    }
    std::size_t bestK = 0, bestJ = 1;
    Int bestDist = -1;
    for (std::size_t k = 0; k < components.size(); ++k) {
      for (std::size_t j = k + 1; j < components.size(); ++j) {
        const Int d = manhattan(centroids[k], centroids[j]);
        if (bestDist < 0 || d < bestDist) {
          bestDist = d;
          bestK = k;
          bestJ = j;
        }
      }
    }
    const Position p1 = closestTo(centroids[bestK], components[bestK]);
    const Position p2 = closestTo(centroids[bestJ], components[bestJ]);
    carveCorridor(tiles, p1, p2);
  }
}

Level genCaveLevel(Int w, Int h, Int depth, std::uint64_t runSeed) {
  const std::uint64_t s = SeedForDepth(runSeed, depth);
  Level level;
  level.Name = levelName(depth);
  RandGen rng = NewRand(s);
  OpenGrid cells(static_cast<std::size_t>(std::max<Int>(h, 0)),
                 std::vector<std::uint8_t>(static_cast<std::size_t>(std::max<Int>(w, 0)), 0));

  // An 80 by 40 map gives 1379 seeds, cut to 1034 from depth 11 on.
  Int numSeeds = static_cast<Int>(static_cast<double>(w * h) * 0.4312);
  if (numSeeds < 20) numSeeds = 28;
  if (depth >= 11) numSeeds = numSeeds * 3 / 4;
  seedCaves(cells, rng, numSeeds, depth);

  // Depth 7 runs 7 growing passes and 1 eroding pass, depth 16 runs 10 and 3.
  const Int iterCount = depth / 4 + 6;
  const Int erosionCount = depth / 8 + 1;
  for (Int i = 0; i < iterCount; ++i) cells = smoothPass(cells, true);
  for (Int i = 0; i < erosionCount; ++i) cells = smoothPass(cells, false);
  // Carved after the automaton, because its growing rule would close cells in the middle of these
  // discs again.
  carveCaveChambers(cells, rng, depth);

  TileGrid tiles(cells.size());
  for (std::size_t y = 0; y < cells.size(); ++y) {
    tiles[y].resize(cells[y].size());
    for (std::size_t x = 0; x < cells[y].size(); ++x) tiles[y][x].Type = cells[y][x] ? DUNGEON_FLOOR : WALL;
  }

  if (depth >= 11) pruneDeepOpenSpace(tiles, rng, depth);
  // Moss goes down before the repair, so corridors carved afterwards are bare FLOOR.
  scatterDecor(tiles, rng, MOSS, 24);
  ensureConnectivity(tiles);
  if (depth >= 11) addDeepLavaPools(tiles, rng, depth);

  // The list is taken before the stairs go down, so it may hold the stair cells; the start
  // choice skips them.
  const std::vector<Position> floors = floorPosList(tiles);
  const auto [down, up] = placeStairs(tiles, s ^ stream::kCaveStairs, depth);
  Position preferred = kNoPosition;
  if (!floors.empty()) preferred = floors[rng.Intn(static_cast<Int>(floors.size()))];
  const Position start = chooseStartPosition(preferred, floors, down, up, rng);

  finishLevelLayout(level, std::move(tiles), depth, start, down, up);
  // Items and monsters must be in the level before placeOrb looks for a cell they leave free.
  populateLevel(level, depth, s);
  if (depth >= 15) {
    RandGen questRng = NewRand(s ^ stream::kQuestItem);
    placeOrb(level, questRng);
  }
  return level;
}

}  // namespace tirn
