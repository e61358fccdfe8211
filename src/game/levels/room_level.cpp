/*
 * Builds a room level in stages on one grid that starts as solid wall. Rooms are carved first,
 * corridors then link their centres, and genRoomLevel adds the rest before handing the grid to the
 * level. The Rooms list is the shared record: linking reads it and the special room changes a kind
 * in it. Draw order within a stream is part of the result, so adding or moving one draw can change
 * the map for the same seed.
 */
#include "game/levels/room_level.h"

#include <algorithm>
#include <cstdlib>

#include "game/levels/dressing.h"
#include "game/levels/level_gen.h"
#include "game/levels/placement.h"

namespace tirn {
namespace {

Int sign(Int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

bool inGrid(const TileGrid& tiles, Int x, Int y) {
  return y >= 0 && y < static_cast<Int>(tiles.size()) && x >= 0 && x < static_cast<Int>(tiles[y].size());
}

void carveIfWall(TileGrid& tiles, Int x, Int y) {
  if (inGrid(tiles, x, y) && tiles[y][x].Type == WALL) tiles[y][x].Type = CORRIDOR;
}

void verticalRun(TileGrid& tiles, Int x, Int y1, Int y2) {
  for (Int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) carveIfWall(tiles, x, y);
}

void horizontalRun(TileGrid& tiles, Int y, Int x1, Int x2) {
  for (Int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) carveIfWall(tiles, x, y);
}

Int manhattan(Position a, Position b) { return std::llabs(a.X - b.X) + std::llabs(a.Y - b.Y); }

}  // namespace

roomGenConfig roomConfigForDepth(Int depth, Int width, Int height) {
  roomGenConfig c;
  if (depth <= 2) {
    c.maxRooms = 6;
    c.minRoomSize = 5;
    c.maxRoomSize = 10;
    c.extraLinks = 1;
  } else {
    // Depth 3 allows 10 rooms and depth 5 or more allows 12; extraLinks goes from 2 at depth 3 to
    // 3 at depth 6.
    c.maxRooms = std::min<Int>(depth, 5) + 7;
    c.minRoomSize = 4;
    c.maxRoomSize = 8;
    c.extraLinks = depth / 3 + 1;
  }
  c.maxAttempts = 90 * c.maxRooms;
  // A small map lowers the upper size, and the next line pulls the lower size down with it, so the
  // span of the size draw stays at least 1. On a 40 by 10 map, depth 3 sizes run from 4 to 6.
  c.maxRoomSize = std::min(c.maxRoomSize, std::min(width - 4, height - 4));
  c.minRoomSize = std::min(c.minRoomSize, c.maxRoomSize);
  return c;
}

Dungeon NewDungeon(Int w, Int h) { return Dungeon{w, h, {}}; }

bool Dungeon::canPlaceRoom(const Room& candidate) const {
  for (const Room& e : Rooms) {
    if (candidate.intersects(e, 1)) return false;
  }
  return true;
}

// Both corners are inclusive and no bounds are checked, so the caller must pass a rectangle that
// lies on the grid.
void Dungeon::carveRoom(TileGrid& tiles, const Room& room) {
  for (Int y = room.Y1; y <= room.Y2; ++y) {
    for (Int x = room.X1; x <= room.X2; ++x) tiles[y][x].Type = FLOOR;
  }
  Rooms.push_back(room);
}

DungeonLayout Dungeon::GenerateWithRand(RandGen& rng, Int depth) {
  const roomGenConfig cfg = roomConfigForDepth(depth, Width, Height);
  DungeonLayout out;
  out.Tiles.assign(static_cast<std::size_t>(std::max<Int>(Height, 0)),
                   std::vector<Tile>(static_cast<std::size_t>(std::max<Int>(Width, 0)), Tile{WALL}));
  Rooms.clear();

  for (Int attempts = 0; attempts < cfg.maxAttempts && static_cast<Int>(Rooms.size()) < cfg.maxRooms; ++attempts) {
    const Int span = cfg.maxRoomSize - cfg.minRoomSize + 1;
    const Int rw = cfg.minRoomSize + rng.Intn(span);
    const Int rh = cfg.minRoomSize + rng.Intn(span);
    // Skipping here keeps both bounds given to Intn above 1. With width 80 and rw 10, x runs from
    // 1 to 69 and X2 ends at 78 or less, so the outer column stays wall.
    if (Width - rw - 1 <= 1 || Height - rh - 1 <= 1) continue;
    const Int x = 1 + rng.Intn(Width - rw - 1);
    const Int y = 1 + rng.Intn(Height - rh - 1);
    const Room candidate{x, y, x + rw - 1, y + rh - 1, RoomPlain};
    if (!canPlaceRoom(candidate)) continue;
    carveRoom(out.Tiles, candidate);
  }

  // A map too small for any random room still gets one fixed room. Its far corner never
  // passes W - 3, H - 3, so carving it stays on the map (and is empty on a tiny map).
  if (Rooms.empty()) carveRoom(out.Tiles, Room{2, 2, std::min<Int>(Width - 3, 8), std::min<Int>(Height - 3, 7), RoomPlain});

  connectRooms(out.Tiles, rng);
  for (Int i = 0; i < cfg.extraLinks; ++i) addExtraConnection(out.Tiles, rng);
  out.FirstCenter = Rooms.front().Center();
  return out;
}

void Dungeon::connectRooms(TileGrid& tiles, RandGen& rng) const {
  if (Rooms.empty()) return;
  std::vector<std::size_t> connected{0};
  std::vector<std::size_t> remaining;
  for (std::size_t i = 1; i < Rooms.size(); ++i) remaining.push_back(i);

  while (!remaining.empty()) {
    std::size_t bestFrom = 0, bestTo = 0;
    Int bestDist = -1;
    for (const std::size_t c : connected) {
      for (std::size_t k = 0; k < remaining.size(); ++k) {
        const Int d = manhattan(Rooms[c].Center(), Rooms[remaining[k]].Center());
        // The strict comparison keeps the first pair found among equal distances, so ties resolve
        // repeatably. bestTo is an index into remaining, not into Rooms.
        if (bestDist < 0 || d < bestDist) {
          bestDist = d;
          bestFrom = c;
          bestTo = k;
        }
      }
    }
    connectCorridors(tiles, Rooms[bestFrom].Center(), Rooms[remaining[bestTo]].Center(), rng);
    connected.push_back(remaining[bestTo]);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(bestTo));
  }
}

void Dungeon::addExtraConnection(TileGrid& tiles, RandGen& rng) const {
  const Int n = static_cast<Int>(Rooms.size());
  if (n < 3) return;
  const Int a = rng.Intn(n);
  Int b = rng.Intn(n - 1);
  // Drawing from n - 1 values and stepping over a gives every other room an equal chance: with n =
  // 5 and a = 2, draws 0, 1, 2, 3 become 0, 1, 3, 4.
  if (b >= a) ++b;
  connectCorridors(tiles, Rooms[a].Center(), Rooms[b].Center(), rng);
}

void connectCorridors(TileGrid& tiles, Position from, Position to, RandGen& rng) {
  const Int k = rng.Intn(4);
  // Three draws in four make a one-bend path, with a second draw for which leg comes first; the
  // fourth makes two bends at a middle row and uses no second draw.
  if (k != 0) {
    const Int b = rng.Intn(2);
    if (b != 0) {
      verticalRun(tiles, from.X, from.Y, to.Y);
      horizontalRun(tiles, to.Y, from.X, to.X);
      chamferCorner(tiles, {from.X, to.Y}, to.X, from.Y);
    } else {
      horizontalRun(tiles, from.Y, from.X, to.X);
      verticalRun(tiles, to.X, from.Y, to.Y);
      chamferCorner(tiles, {to.X, from.Y}, from.X, to.Y);
    }
    return;
  }
  // The division truncates towards from: rows 4 to 11 bend at 7, but 11 to 4 bend at 8.
  const Int mid = from.Y + (to.Y - from.Y) / 2;
  verticalRun(tiles, from.X, from.Y, mid);
  horizontalRun(tiles, mid, from.X, to.X);
  verticalRun(tiles, to.X, mid, to.Y);
  chamferCorner(tiles, {from.X, mid}, to.X, from.Y);
  chamferCorner(tiles, {to.X, mid}, from.X, to.Y);
}

void chamferCorner(TileGrid& tiles, Position corner, Int towardX, Int towardY) {
  // Opens the cell diagonally inside the bend: corner (10, 5) heading to x 4 and y 9 opens (9, 6).
  // On a straight path the cell already lies on the run, so nothing changes.
  carveIfWall(tiles, corner.X + sign(towardX - corner.X), corner.Y + sign(towardY - corner.Y));
}

RoomKind placeSpecialRoom(Dungeon& dungeon, TileGrid& tiles, Int depth, const std::vector<Position>& avoid,
                          RandGen& rng) {
  if (dungeon.Rooms.empty()) return RoomPlain;
  const Int p = rng.Intn(100);
  // The chance in percent is 38 at depth 1 and 53 at depth 6; the cap of 60 is reached from depth
  // 9.
  if (p >= std::min<Int>(3 * depth + 35, 60)) return RoomPlain;

  std::vector<RoomKind> eligible{RoomSacredPool};
  if (depth == 5 || depth == 6) eligible.push_back(RoomVault);
  if (depth >= 3 && depth <= 6) eligible.push_back(RoomShop);
  eligible.push_back(RoomTemple);

  const std::vector<Int> order = rng.Perm(static_cast<Int>(dungeon.Rooms.size()));
  for (const Int idx : order) {
    Room& room = dungeon.Rooms[idx];
    const bool holdsAvoided = std::any_of(avoid.begin(), avoid.end(),
                                          [&](Position a) { return room.Contains(a.X, a.Y); });
    if (holdsAvoided) continue;
    room.Kind = eligible[rng.Intn(static_cast<Int>(eligible.size()))];
    decorateSpecialRoom(room, tiles, rng);
    return room.Kind;
  }
  return RoomPlain;
}

void decorateSpecialRoom(const Room& room, TileGrid& tiles, RandGen& rng) {
  switch (room.Kind) {
    case RoomSacredPool: {
      std::vector<Position> floors;
      for (Int y = room.Y1; y <= room.Y2; ++y) {
        for (Int x = room.X1; x <= room.X2; ++x) {
          // Only cells still FLOOR are candidates, so a fountain replaces nothing else that was
          // put in the room earlier.
          if (inGrid(tiles, x, y) && tiles[y][x].Type == FLOOR) floors.push_back({x, y});
        }
      }
      const Int count = 1 + rng.Intn(3);
      const std::vector<Int> order = rng.Perm(static_cast<Int>(floors.size()));
      for (Int i = 0; i < count && i < static_cast<Int>(order.size()); ++i) {
        const Position f = floors[order[i]];
        tiles[f.Y][f.X].Type = FOUNTAIN;
      }
      break;
    }
    case RoomTemple: {
      const Position c = room.Center();
      if (inGrid(tiles, c.X, c.Y) && tiles[c.Y][c.X].Type == FLOOR) tiles[c.Y][c.X].Type = ALTAR;
      break;
    }
    default:
      break;  // vault and shop contents come from item, monster and shop placement
  }
}

Level genRoomLevel(Int w, Int h, Int depth, std::uint64_t runSeed) {
  const std::uint64_t s = SeedForDepth(runSeed, depth);

  Dungeon dungeon = NewDungeon(w, h);
  RandGen layoutRng = NewRand(s ^ stream::kRoomLayout);
  DungeonLayout layout = dungeon.GenerateWithRand(layoutRng, depth);
  TileGrid& tiles = layout.Tiles;

  const auto [down, up] = placeStairs(tiles, s ^ stream::kRoomStairs, depth);

  // The start stream ignores the run seed on purpose: only the candidate cells differ by run.
  const std::vector<Position> floors = floorPosList(tiles);
  RandGen startRng = NewRand(static_cast<std::uint64_t>(depth) ^ stream::kRoomStart);
  const Position start = chooseStartPosition(layout.FirstCenter, floors, down, up, startRng);

  // The special room goes on drawing from layoutRng, so its choices depend on how many draws the
  // rooms and corridors used. It must come before level.Rooms is copied, or the level would miss
  // the new kind.
  placeSpecialRoom(dungeon, tiles, depth, {start, down, up}, layoutRng);

  Level level;
  level.Name = levelName(depth);
  level.Rooms = dungeon.Rooms;

  RandGen doorRng = NewRand(s ^ stream::kDoors);
  placeDoors(tiles, level.Rooms, doorRng);
  RandGen rubbleRng = NewRand(s ^ stream::kRubble);
  scatterDecor(tiles, rubbleRng, RUBBLE, 36);
  RandGen torchRng = NewRand(s ^ stream::kTorches);
  level.Torches = placeTorches(tiles, level.Rooms, torchRng);

  // tiles refers to layout.Tiles, which is given away here, so every step that edits or reads the
  // grid directly has to come earlier.
  finishLevelLayout(level, std::move(tiles), depth, start, down, up);
  populateLevel(level, depth, s);
  RandGen shopRng = NewRand(s ^ stream::kShop);
  decorateShop(level, depth, shopRng);
  return level;
}

}  // namespace tirn
