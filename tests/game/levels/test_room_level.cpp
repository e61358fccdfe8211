/*
 * Tests the room-and-corridor builder from its parts up to whole levels. The settings for a depth
 * bound the rooms that GenerateWithRand carves; connectRooms joins them, addExtraConnection adds
 * loops, and placeSpecialRoom with decorateSpecialRoom gives at most one room a special kind and
 * its furniture. The parts are run on small hand-made grids where the result can be worked out,
 * while the whole builder is swept over many seeds and checked for rules that hold for each
 * layout. A Dungeon keeps the room list and the tile grid is passed beside it, so the two must
 * describe the same map.
 */
#include "game/levels/room_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "game/levels/level_gen.h"
#include "game/tile_grid_fixture.h"

namespace tirn {
namespace {

using testing_grid::countTiles;
using testing_grid::drawGrid;
using testing_grid::parseGrid;
using testing_grid::walledGrid;

TEST(RoomConfig, ByDepth) {
  struct Row {
    Int depth, maxRooms, minSize, maxSize, attempts, extra;
  };
  // In these rows the attempts are 90 for each allowed room: 6 gives 540, 11 gives 990 and 12
  // gives 1080. Depths 5 and 6 share the limit of 12 rooms and differ only in the extra links.
  for (const Row r : {Row{1, 6, 5, 10, 540, 1}, Row{2, 6, 5, 10, 540, 1}, Row{3, 10, 4, 8, 900, 2},
                      Row{4, 11, 4, 8, 990, 2}, Row{5, 12, 4, 8, 1080, 2}, Row{6, 12, 4, 8, 1080, 3}}) {
    const roomGenConfig c = roomConfigForDepth(r.depth, 80, 22);
    EXPECT_EQ(c.maxRooms, r.maxRooms) << r.depth;
    EXPECT_EQ(c.minRoomSize, r.minSize) << r.depth;
    EXPECT_EQ(c.maxRoomSize, r.maxSize) << r.depth;
    EXPECT_EQ(c.maxAttempts, r.attempts) << r.depth;
    EXPECT_EQ(c.extraLinks, r.extra) << r.depth;
  }
  // On a cramped map the size caps bite.
  const roomGenConfig tiny = roomConfigForDepth(1, 10, 7);
  // Depth 1 would normally ask for sizes 5 to 10. Here both ends come down to 3, so the minimum
  // does not exceed the maximum.
  EXPECT_EQ(tiny.maxRoomSize, 3);
  EXPECT_EQ(tiny.minRoomSize, 3);
}

// Cells reachable from `from` through FLOOR and CORRIDOR, orthogonal steps only.
std::vector<std::vector<bool>> reachable(const TileGrid& g, Position from) {
  // Doors and stairs are not accepted, so this walk suits grids that hold only WALL, FLOOR and
  // CORRIDOR, before a level is furnished.
  return testing_grid::reachableFrom(g, from, [](std::uint8_t t) { return t == FLOOR || t == CORRIDOR; });
}

TEST(GenerateWithRand, RoomRulesOverManySeeds) {
  for (Int depth = 1; depth <= 6; ++depth) {
    const roomGenConfig cfg = roomConfigForDepth(depth, 80, 22);
    for (std::uint64_t seed = 0; seed < 150; ++seed) {
      Dungeon d = NewDungeon(80, 22);
      // The factor is far larger than any depth used, so no two pairs of seed and depth share a
      // generator: seed 2 at depth 3 gives 2000009.
      RandGen rng(seed * 1000003 + static_cast<std::uint64_t>(depth));
      // The call returns the tiles and also fills d.Rooms, which the checks below compare with
      // each other.
      const DungeonLayout out = d.GenerateWithRand(rng, depth);
      const TileGrid& g = out.Tiles;
      ASSERT_EQ(g.size(), 22u);
      ASSERT_EQ(g[0].size(), 80u);
      ASSERT_FALSE(d.Rooms.empty());
      ASSERT_LE(static_cast<Int>(d.Rooms.size()), cfg.maxRooms);
      EXPECT_EQ(out.FirstCenter, d.Rooms[0].Center());

      for (std::size_t i = 0; i < d.Rooms.size(); ++i) {
        const Room& r = d.Rooms[i];
        EXPECT_EQ(r.Kind, RoomPlain);
        EXPECT_GE(r.X1, 1);
        EXPECT_GE(r.Y1, 1);
        EXPECT_LE(r.X2, 78);
        EXPECT_LE(r.Y2, 20);
        // Both corners belong to the room, hence the added 1: X1 = 1 and X2 = 5 make a width of 5.
        const Int w = r.X2 - r.X1 + 1, h = r.Y2 - r.Y1 + 1;
        EXPECT_TRUE(w >= cfg.minRoomSize && w <= cfg.maxRoomSize && h >= cfg.minRoomSize && h <= cfg.maxRoomSize);
        // At least two cells of wall between any two rooms: grown by one each, they stay apart.
        for (std::size_t j = i + 1; j < d.Rooms.size(); ++j) {
          const Room& o = d.Rooms[j];
          // A gap along one axis is enough. With r.X2 = 5 and o.X1 = 8 the difference is 3, which
          // leaves columns 6 and 7 between the rooms.
          const bool apart = o.X1 - r.X2 > 2 || r.X1 - o.X2 > 2 || o.Y1 - r.Y2 > 2 || r.Y1 - o.Y2 > 2;
          EXPECT_TRUE(apart) << "rooms " << i << " and " << j << " seed " << seed << " depth " << depth;
        }
      }

      // FLOOR is exactly the rooms (corridors never overwrite it); everything else is
      // WALL or CORRIDOR, and the border is wall.
      for (Int y = 0; y < 22; ++y) {
        for (Int x = 0; x < 80; ++x) {
          const bool inRoom = std::any_of(d.Rooms.begin(), d.Rooms.end(), [&](const Room& r) { return r.Contains(x, y); });
          const auto t = g[y][x].Type;
          if (inRoom) {
            EXPECT_EQ(t, FLOOR);
          } else {
            EXPECT_TRUE(t == WALL || t == CORRIDOR) << x << "," << y;
          }
          if (x == 0 || y == 0 || x == 79 || y == 21) {
            EXPECT_EQ(t, WALL);
          }
        }
      }

      // Links may run through other rooms, so one flood from the first centre that reaches all
      // centres proves the whole layout connected.
      const auto seen = reachable(g, d.Rooms[0].Center());
      for (const Room& r : d.Rooms) {
        EXPECT_TRUE(seen[r.Center().Y][r.Center().X]) << "unreachable room, seed " << seed << " depth " << depth;
      }
    }
  }
}

TEST(ConnectCorridors, CarvesOnlyWallAndJoinsTheEnds) {
  // A floor strip in the way must stay floor whatever the corridor shape.
  for (std::uint64_t s = 0; s < 40; ++s) {
    TileGrid g = walledGrid(20, 12, WALL);
    // The strip fills row 5 from wall to wall, so a corridor from row 2 to row 9 has to cross it.
    for (Int x = 1; x <= 18; ++x) g[5][x].Type = FLOOR;
    RandGen rng(s);
    connectCorridors(g, {2, 2}, {15, 9}, rng);
    // The count catches floor added elsewhere; the loop after it catches floor lost from the
    // strip.
    EXPECT_EQ(countTiles(g, FLOOR), 18);
    for (Int x = 1; x <= 18; ++x) EXPECT_EQ(g[5][x].Type, FLOOR);
    g[2][2].Type = FLOOR;  // the ends were wall here; make them count for the walk
    const auto seen = reachable(g, {2, 2});
    // The far end is not painted by hand, so it is reached only if the corridor carved that cell
    // itself.
    EXPECT_TRUE(seen[9][15]) << "seed " << s;
  }
}

// The cell to carve is one step from the corner, along the sign of each offset to the target. From
// (5,5) toward (9,1) the signs are +1 and -1, giving (6,4); toward (5,9) the x offset is 0, giving
// (5,6). Only WALL is turned into CORRIDOR.
TEST(ChamferCorner, Cases) {
  struct Case {
    const char* name;
    Position corner;
    Int tx, ty;
    std::uint8_t before;
    Position cell;  // the cell that must end as CORRIDOR (or keep `before`)
    bool carved;
  };
  const Case cases[] = {
      {"inside of a bend", {5, 5}, 9, 1, WALL, {6, 4}, true},
      {"straight toward", {5, 5}, 5, 9, WALL, {5, 6}, true},
      {"floor kept", {5, 5}, 1, 9, FLOOR, {4, 6}, false},
      {"corridor kept", {5, 5}, 1, 1, CORRIDOR, {4, 4}, false},
  };
  for (const Case& c : cases) {
    TileGrid g = walledGrid(10, 10, WALL);
    g[c.cell.Y][c.cell.X].Type = c.before;
    const TileGrid before = g;
    chamferCorner(g, c.corner, c.tx, c.ty);
    if (c.carved) {
      EXPECT_EQ(g[c.cell.Y][c.cell.X].Type, CORRIDOR) << c.name;
      // Putting the carved cell back lets the whole-grid comparison below show that no other cell
      // changed.
      g[c.cell.Y][c.cell.X].Type = c.before;
    }
    EXPECT_EQ(g, before) << c.name;
  }
  TileGrid g = walledGrid(4, 4, WALL);
  const TileGrid before = g;
  chamferCorner(g, {0, 0}, -3, -3);  // off the map: nothing happens
  EXPECT_EQ(g, before);
}

TEST(AddExtraConnection, FewerThanThreeRoomsDoNothing) {
  Dungeon d = NewDungeon(30, 12);
  TileGrid g = walledGrid(30, 12, WALL);
  d.carveRoom(g, {2, 2, 6, 6, RoomPlain});
  d.carveRoom(g, {20, 3, 25, 8, RoomPlain});
  // Both generators start from the same seed. If addExtraConnection drew even one number before
  // giving up, their next values would part.
  RandGen rng(4), untouched(4);
  const TileGrid before = g;
  d.addExtraConnection(g, rng);
  EXPECT_EQ(g, before);
  EXPECT_EQ(rng.Uint64(), untouched.Uint64());

  // So two rooms end with the single corridor of the spanning tree.
  d.connectRooms(g, rng);
  d.addExtraConnection(g, rng);
  EXPECT_GT(countTiles(g, CORRIDOR), 0);
  // (4,4) and (22,5) are the two room centres, with halves rounded down: (20 + 25) / 2 is 22.
  const auto seen = reachable(g, {4, 4});
  EXPECT_TRUE(seen[5][22]);
}

// Counted in orthogonal steps the centres are 10 apart for 0-2, 28 for 2-1 and 38 for 0-1, so the
// third pair is the one left out.
TEST(ConnectRooms, GrowsTheTreeFromTheNearestPair) {
  // Room 2 lies straight below room 0, room 1 straight right of room 2. The tree is 0-2 then
  // 2-1: two straight corridors, whatever shape each draws. Joining 0-1 would bend.
  Dungeon d = NewDungeon(40, 16);
  TileGrid g = walledGrid(40, 16, WALL);
  d.carveRoom(g, {1, 1, 3, 3, RoomPlain});      // centre (2,2)
  d.carveRoom(g, {29, 11, 31, 13, RoomPlain});  // centre (30,12)
  d.carveRoom(g, {1, 11, 3, 13, RoomPlain});    // centre (2,12)
  for (std::uint64_t s = 0; s < 20; ++s) {
    // Each seed works on a fresh copy, otherwise corridors from earlier rounds would hide a wrong
    // one.
    TileGrid c = g;
    RandGen rng(s);
    d.connectRooms(c, rng);
    // Only the wall between rooms becomes corridor: rows 4 to 10 are 7 cells and columns 4 to 28
    // are 25. The exact total rules out a bend or a third link.
    EXPECT_EQ(countTiles(c, CORRIDOR), 7 + 25);
    for (Int y = 4; y <= 10; ++y) EXPECT_EQ(c[y][2].Type, CORRIDOR);
    for (Int x = 4; x <= 28; ++x) EXPECT_EQ(c[12][x].Type, CORRIDOR);
  }
}

TEST(DecorateSpecialRoom, FountainsAndAltar) {
  for (std::uint64_t s = 0; s < 30; ++s) {
    TileGrid g = walledGrid(10, 8, FLOOR);
    RandGen rng(s);
    decorateSpecialRoom({1, 1, 8, 6, RoomSacredPool}, g, rng);
    const Int fountains = countTiles(g, FOUNTAIN);
    EXPECT_GE(fountains, 1);
    EXPECT_LE(fountains, 3);
  }
  // A pool room with a single floor cell gets at most that one fountain.
  TileGrid one = parseGrid({"####", "#.>#", "####"});
  RandGen rng(2);
  decorateSpecialRoom({1, 1, 2, 1, RoomSacredPool}, one, rng);
  // The fountain takes the floor cell and the stair beside it is kept.
  EXPECT_EQ(drawGrid(one), (std::vector<std::string>{"####", "#{>#", "####"}));

  TileGrid temple = walledGrid(7, 7, FLOOR);
  decorateSpecialRoom({1, 1, 5, 5, RoomTemple}, temple, rng);
  // The altar goes on the centre, (1 + 5) / 2 = 3 on both axes.
  EXPECT_EQ(temple[3][3].Type, ALTAR);
  TileGrid blocked = walledGrid(7, 7, FLOOR);
  // With a stair on the centre the altar is dropped altogether, not moved to a neighbouring cell.
  blocked[3][3].Type = STAIR_UP;
  decorateSpecialRoom({1, 1, 5, 5, RoomTemple}, blocked, rng);
  EXPECT_EQ(countTiles(blocked, ALTAR), 0);

  // Vaults and shops get no furniture tiles here, so the grid must come back unchanged.
  TileGrid vault = walledGrid(7, 7, FLOOR);
  const TileGrid before = vault;
  decorateSpecialRoom({1, 1, 5, 5, RoomVault}, vault, rng);
  decorateSpecialRoom({1, 1, 5, 5, RoomShop}, vault, rng);
  EXPECT_EQ(vault, before);
}

TEST(PlaceSpecialRoom, AvoidedRoomsAreSkipped) {
  Dungeon d = NewDungeon(30, 10);
  TileGrid g = walledGrid(30, 10, WALL);
  d.carveRoom(g, {2, 2, 6, 6, RoomPlain});
  d.carveRoom(g, {10, 2, 14, 6, RoomPlain});
  Int given = 0;
  for (std::uint64_t s = 0; s < 60; ++s) {
    Dungeon c = d;
    TileGrid cg = g;
    RandGen rng(s);
    // (3,3) lies in the first room and (12,5) in the second, so no candidate is left and the
    // result is RoomPlain.
    const RoomKind k = placeSpecialRoom(c, cg, 6, {{3, 3}, {12, 5}}, rng);
    EXPECT_EQ(k, RoomPlain);
    EXPECT_EQ(c.Rooms[0].Kind, RoomPlain);
    EXPECT_EQ(c.Rooms[1].Kind, RoomPlain);

    Dungeon free = d;
    RandGen rng2(s);
    // With only the first room avoided, a special kind can land on the second alone. RoomPlain is
    // also a normal outcome here, when the draw gives no special room.
    if (placeSpecialRoom(free, cg, 6, {{3, 3}}, rng2) != RoomPlain) {
      ++given;
      EXPECT_EQ(free.Rooms[0].Kind, RoomPlain);
      EXPECT_NE(free.Rooms[1].Kind, RoomPlain);
    }
  }
  // About 32 of the 60 seeds would be expected to give one, so the bound leaves wide room for
  // chance.
  EXPECT_GT(given, 10);  // 53 % at depth 6
  Dungeon empty = NewDungeon(10, 10);
  RandGen rng(1);
  // A dungeon without rooms is accepted and yields RoomPlain.
  EXPECT_EQ(placeSpecialRoom(empty, g, 6, {}, rng), RoomPlain);
}

TEST(GenRoomLevel, SpecialRoomsOverManySeeds) {
  std::map<Int, std::map<RoomKind, Int>> kinds;  // depth -> kind -> levels
  for (Int depth = 1; depth <= 6; ++depth) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
      // The product wraps in unsigned 64-bit arithmetic, which spreads neighbouring seeds over the
      // whole range; seed 0 stays 0.
      const Level l = genRoomLevel(80, 22, depth, seed * 0x9e3779b97f4a7c15ULL);
      const Room* special = nullptr;
      for (const Room& r : l.Rooms) {
        if (r.Kind == RoomPlain) continue;
        ASSERT_EQ(special, nullptr) << "two special rooms, seed " << seed;
        special = &r;
      }
      if (!special) {
        // Fountains and altars come only with a special room, so a level without one has neither.
        EXPECT_EQ(countTiles(l.Tiles, FOUNTAIN), 0);
        EXPECT_EQ(countTiles(l.Tiles, ALTAR), 0);
        continue;
      }
      ++kinds[depth][special->Kind];
      // The start and both stairs stay out of the special room. That is why the temple check below
      // can demand an altar at the centre without allowing for a stair there.
      for (const Position p : {l.Start, l.StairDown, l.StairUp}) EXPECT_FALSE(special->Contains(p.X, p.Y));
      if (special->Kind == RoomVault) {
        EXPECT_GE(depth, 5);
      }
      if (special->Kind == RoomShop) {
        EXPECT_GE(depth, 3);
      }
      const Int fountains = countTiles(l.Tiles, FOUNTAIN);
      if (special->Kind == RoomSacredPool) {
        EXPECT_TRUE(fountains >= 1 && fountains <= 3);
      } else {
        EXPECT_EQ(fountains, 0);
      }
      if (special->Kind == RoomTemple) {
        EXPECT_EQ(l.At(special->Center().X, special->Center().Y), ALTAR);
      }
    }
  }
  // Every eligible kind turns up where it may.
  EXPECT_GT(kinds[1][RoomSacredPool], 0);
  // A kind that never turned up is created as 0 by the map lookup, so it fails the comparison
  // instead of throwing.
  EXPECT_GT(kinds[1][RoomTemple], 0);
  EXPECT_GT(kinds[3][RoomShop], 0);
  EXPECT_GT(kinds[5][RoomVault], 0);
  EXPECT_GT(kinds[6][RoomVault], 0);
}

TEST(GenRoomLevel, DoorsStartAndCounts) {
  for (Int depth = 1; depth <= 6; ++depth) {
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
      const Level l = genRoomLevel(80, 22, depth, seed + 77);
      EXPECT_EQ(l.Depth, depth);
      EXPECT_EQ(l.WallCount, countTiles(l.Tiles, WALL));
      // FloorCount takes in whatever is not WALL, doors and stairs included, so the two totals add
      // up to the 1760 cells of the map.
      EXPECT_EQ(l.WallCount + l.FloorCount, 80 * 22);
      EXPECT_EQ(countTiles(l.Tiles, DUNGEON_FLOOR), 0);
      // This must stop the test, because the next lines use the position as a grid index.
      ASSERT_NE(l.StairUp, kNoPosition);
      EXPECT_EQ(l.At(l.StairUp.X, l.StairUp.Y), STAIR_UP);
      EXPECT_EQ(l.At(l.StairDown.X, l.StairDown.Y), STAIR_DOWN);
      // Every room has floor around any stair in it, so the start is always beside the up stairs.
      EXPECT_EQ(Distance(l.Start, l.StairUp), 1);
      EXPECT_NE(l.Start, l.StairDown);

      for (Int y = 0; y < 22; ++y) {
        for (Int x = 0; x < 80; ++x) {
          if (l.At(x, y) != DOOR && l.At(x, y) != DOOR_OPEN) continue;
          // A door stands in a gap with wall on two opposite sides. The neighbours are read
          // without a bounds test, which relies on the map border being wall and so holding no
          // door.
          const bool pinched = (l.At(x, y - 1) == WALL && l.At(x, y + 1) == WALL) ||
                               (l.At(x - 1, y) == WALL && l.At(x + 1, y) == WALL);
          EXPECT_TRUE(pinched) << x << "," << y;
          bool opensOnRoom = false;
          for (const Position d : {Position{1, 0}, Position{-1, 0}, Position{0, 1}, Position{0, -1}}) {
            // Rooms are matched by their rectangles, not by tile, so a stair or fountain next to
            // the door still counts as room.
            for (const Room& r : l.Rooms) opensOnRoom |= r.Contains(x + d.X, y + d.Y);
          }
          EXPECT_TRUE(opensOnRoom) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tirn
