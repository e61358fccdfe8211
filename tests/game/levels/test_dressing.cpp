/*
 * Checks the steps that furnish a finished layout: stairs, start cell, doors, decor, torches and
 * the orb. Most cases draw a small map as text, run one step and compare the tiles with what the
 * rules allow. Where a step picks at random, the test repeats it over many seeds and either
 * accepts any legal result or collects the results to show that each legal one turns up. Pairs of
 * generators with the same seed show whether a step drew at all, or predict its first draw, so
 * adding or reordering draws can fail a test even when the placement rules still hold.
 */
#include "game/levels/dressing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game/levels/level_gen.h"
#include "game/tile_grid_fixture.h"

namespace tirn {
namespace {

using testing_grid::countTiles;
using testing_grid::drawGrid;
using testing_grid::parseGrid;
using testing_grid::walledGrid;

bool contains(const std::vector<Position>& v, Position p) { return std::find(v.begin(), v.end(), p) != v.end(); }

// ---- Stairs ---------------------------------------------------------------------------------

TEST(PlaceStairs, FewerThanTwoFloorCellsPlacesNothing) {
  // The first map has no floor and the second has one floor cell plus a corridor cell, which does
  // not count. Both stairs are placed or neither is, so the grid must come back unchanged.
  for (const auto& rows : {std::vector<std::string>{"###", "###"}, std::vector<std::string>{"#c#", "#.#"}}) {
    TileGrid g = parseGrid(rows);
    const TileGrid before = g;
    const auto [down, up] = placeStairs(g, 1, 1);
    EXPECT_EQ(down, kNoPosition);
    EXPECT_EQ(up, kNoPosition);
    EXPECT_EQ(g, before);
  }
}

TEST(PlaceStairs, UsesOnlyFloorCells) {
  // Corridors, rubble and moss never carry stairs; the two floor cells must take both.
  TileGrid g = parseGrid({"#######", "#.ccc,#", "#%\"\"c##", "#######"});
  const auto [down, up] = placeStairs(g, 99, 3);
  // A set, because either stair may land on either cell. It also shows that both floor tiles, '.'
  // and ',', can carry stairs.
  const std::set<std::pair<Int, Int>> got{{down.X, down.Y}, {up.X, up.Y}};
  EXPECT_EQ(got, (std::set<std::pair<Int, Int>>{{1, 1}, {5, 1}}));
  EXPECT_EQ(g[down.Y][down.X].Type, STAIR_DOWN);
  EXPECT_EQ(g[up.Y][up.X].Type, STAIR_UP);
}

TEST(PlaceStairs, UpStairsFarFromDownOrFarthestCell) {
  // A long hall (some cells 24 away, some not, depending on where the down stairs fall) and
  // a small room (nothing 24 away).
  Int farCases = 0, nearCases = 0;
  // The hall's inner cells span x 1 to 38 and y 1 to 4. Down stairs at (20,1) have their farthest
  // cell at (1,4), 19 + 3 = 22 away, so the hall can also give a near case. The room never exceeds
  // 4 + 3 = 7.
  for (const auto& [w, h] : {std::pair<Int, Int>{40, 6}, std::pair<Int, Int>{7, 6}}) {
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
      TileGrid g = walledGrid(w, h, FLOOR);
      // Must be listed before placeStairs runs, since the two stair cells stop being floor
      // afterwards.
      const std::vector<Position> floors = floorPosList(g);
      const auto [down, up] = placeStairs(g, seed, 2);
      EXPECT_EQ(countTiles(g, STAIR_DOWN), 1);
      EXPECT_EQ(countTiles(g, STAIR_UP), 1);
      Int farthest = 0;
      for (const Position p : floors) farthest = std::max(farthest, distBetween(p, down));
      if (farthest >= 24) {
        ++farCases;
        // Any cell at least 24 away is acceptable here; only the fallback below has to hit the
        // maximum.
        EXPECT_GE(distBetween(down, up), 24) << "seed " << seed;
      } else {
        ++nearCases;
        EXPECT_EQ(distBetween(down, up), farthest) << "seed " << seed;
      }
    }
  }
  EXPECT_GT(farCases, 0);
  // The small room supplies exactly 60 near cases, so passing 60 needs at least one from the hall.
  EXPECT_GT(nearCases, 60);
}

TEST(PickFarFrom, FallbackTakesFirstFarthestWithoutDrawing) {
  const std::vector<Position> floors{{1, 1}, {3, 1}, {1, 3}, {2, 2}};
  // A twin with the same seed. If pickFarFrom had drawn anything, the next values of the two would
  // be expected to differ.
  RandGen rng(5), untouched(5);
  // Nothing is 24 away; (3,1), (1,3) and (2,2) are all 2 from (1,1), so the first listed wins.
  EXPECT_EQ(pickFarFrom(floors, {1, 1}, 24, rng), (Position{3, 1}));
  EXPECT_EQ(rng.Uint64(), untouched.Uint64());
}

TEST(PickFarFrom, DrawsAmongCandidatesOnly) {
  const std::vector<Position> floors{{0, 0}, {10, 0}, {1, 0}, {0, 12}};
  std::set<std::pair<Int, Int>> seen;
  for (std::uint64_t s = 0; s < 50; ++s) {
    RandGen rng(s);
    // The minimum is inclusive: (10,0), at exactly 10, qualifies. (0,12) gets no exclusive right
    // for being farther, so both must appear over the 50 seeds.
    const Position p = pickFarFrom(floors, {0, 0}, 10, rng);
    seen.insert({p.X, p.Y});
  }
  EXPECT_EQ(seen, (std::set<std::pair<Int, Int>>{{10, 0}, {0, 12}}));
}

// ---- Start cell -----------------------------------------------------------------------------

TEST(ChooseStartPosition, Cases) {
  const Position down{1, 1}, up{5, 5};
  const std::vector<Position> nearUp{{1, 1}, {5, 5}, {6, 6}, {4, 5}, {8, 8}, {5, 7}};
  const std::vector<Position> awayFromUp{{1, 1}, {5, 5}, {9, 9}, {12, 3}};
  const std::vector<Position> onlyStairs{{1, 1}, {5, 5}};
  for (std::uint64_t s = 0; s < 40; ++s) {
    // One generator serves all the calls of a round, so later draws depend on earlier ones. The
    // checks accept every legal outcome and do not rely on that order.
    RandGen rng(s);
    // An empty list gives kNoPosition even though a preferred cell was supplied.
    EXPECT_EQ(chooseStartPosition({9, 9}, {}, down, up, rng), kNoPosition);

    // Beside the up stairs wins over the preferred cell, diagonals included.
    const Position beside = chooseStartPosition({8, 8}, nearUp, down, up, rng);
    EXPECT_TRUE(beside == (Position{6, 6}) || beside == (Position{4, 5})) << beside.X << "," << beside.Y;

    // Nothing beside the stairs: the preferred cell when it is listed and not a stair.
    EXPECT_EQ(chooseStartPosition({12, 3}, awayFromUp, down, up, rng), (Position{12, 3}));

    // Preferred unusable (a stair, or not listed): some listed cell that is not a stair.
    for (const Position pref : {down, Position{30, 30}}) {
      const Position p = chooseStartPosition(pref, awayFromUp, down, up, rng);
      EXPECT_TRUE(p == (Position{9, 9}) || p == (Position{12, 3}));
    }

    // Only stairs listed: the fallback draw, which is a stair cell.
    EXPECT_TRUE(contains(onlyStairs, chooseStartPosition({9, 9}, onlyStairs, down, up, rng)));
  }
}

// ---- Doors ----------------------------------------------------------------------------------

struct DoorCase {
  const char* name;
  std::vector<std::string> map;
  // Rectangles are left, top, right, bottom with both corners inside the room: {1, 1, 4, 3} covers
  // four columns and three rows of floor.
  std::vector<Room> rooms;
  std::vector<Position> doors;  // cells that must become doors; every other cell is unchanged
};

TEST(PlaceDoors, Sites) {
  // A door site is a corridor cell orthogonally beside a room's floor, with walls pinching it on
  // both sides. In the first map the mouths at x 5 and x 11 are six apart and both become doors;
  // in the second, x 5 and x 7 are two apart and only the first does. The branching map fails the
  // pinch because the corridor cells at the mouth lie above one another. In the map after it,
  // floor touches the corridor, but the only room rectangle is elsewhere.
  const std::vector<DoorCase> cases{
      {"corridor mouth on each side of a long corridor",
       {"################", "#....#######...#", "#....ccccccc...#", "#....#######...#", "################"},
       {{1, 1, 4, 3}, {12, 1, 14, 3}},
       {{5, 2}, {11, 2}}},
      {"short corridor keeps only its first door (doors at least four apart)",
       {"###########", "#....###..#", "#....ccc..#", "#....###..#", "###########"},
       {{1, 1, 4, 3}, {8, 1, 9, 3}},
       {{5, 2}}},
      {"diagonal contact is no door",
       {"########", "#....###", "#....###", "#####c##", "#####c##", "########"},
       {{1, 1, 4, 2}},
       {}},
      {"a branching mouth is not pinched",
       {"#######", "#...c##", "#...cc#", "#...###", "#######"},
       {{1, 1, 3, 3}},
       {}},
      {"floor outside every room rectangle is no mouth",
       {"#######", "#.c####", "#######"},
       {{4, 1, 4, 1}},
       {}},
      {"vertical corridor into a room from below",
       {"#######", "#.....#", "#.....#", "###c###", "###c###", "#######"},
       {{1, 1, 5, 2}},
       {{3, 3}}},
  };
  for (const DoorCase& tc : cases) {
    // The seed may change whether a door starts open, but not where it stands, so each seed is
    // held to the same list of sites.
    for (std::uint64_t s = 0; s < 8; ++s) {
      TileGrid g = parseGrid(tc.map);
      const TileGrid before = g;
      RandGen rng(s);
      placeDoors(g, tc.rooms, rng);
      for (Int y = 0; y < static_cast<Int>(g.size()); ++y) {
        for (Int x = 0; x < static_cast<Int>(g[y].size()); ++x) {
          const std::uint8_t t = g[y][x].Type;
          // This checks both directions: a missing door fails here, and an extra one fails in the
          // other branch.
          if (contains(tc.doors, {x, y})) {
            EXPECT_TRUE(t == DOOR || t == DOOR_OPEN) << tc.name << " at " << x << "," << y;
          } else {
            EXPECT_EQ(t, before[y][x].Type) << tc.name << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(PlaceDoors, AboutHalfStartOpen) {
  Int open = 0, closed = 0;
  for (std::uint64_t s = 0; s < 200; ++s) {
    TileGrid g = parseGrid({"#######", "#.....#", "#.....#", "###c###", "###c###", "#######"});
    RandGen rng(s);
    placeDoors(g, {{1, 1, 5, 2}}, rng);
    open += countTiles(g, DOOR_OPEN);
    closed += countTiles(g, DOOR);
  }
  // Each map offers one site, so 200 maps must yield 200 doors. With a fair draw the open count
  // would centre on 100 with a spread of about 7, which leaves the limits of 60 wide.
  EXPECT_EQ(open + closed, 200);
  EXPECT_GT(open, 60);
  EXPECT_GT(closed, 60);
}

// ---- Decor ----------------------------------------------------------------------------------

TEST(ScatterDecor, OnlyFloorChangesAndWallsDrawNothing) {
  TileGrid g = parseGrid({"#.,c", "'.,<"});
  RandGen rng(1);
  // A rate of 1 turns every eligible cell, which makes the result exact. Both floor tiles change,
  // while the wall, corridor, doors and stairs stay.
  scatterDecor(g, rng, RUBBLE, 1);
  EXPECT_EQ(drawGrid(g), (std::vector<std::string>{"#%%c", "'%%<"}));

  TileGrid walls = walledGrid(5, 5, WALL);
  // Equal seeds again: if wall cells consumed draws, the generators would be out of step by the
  // comparison below.
  RandGen a(7), b(7);
  scatterDecor(walls, a, MOSS, 24);
  EXPECT_EQ(countTiles(walls, MOSS), 0);
  EXPECT_EQ(a.Uint64(), b.Uint64());  // no cell drew

  // oneIn below 1 counts as 1: every floor cell turns.
  TileGrid floors = walledGrid(6, 6, DUNGEON_FLOOR);
  RandGen c(3);
  scatterDecor(floors, c, MOSS, 0);
  // A 6 x 6 grid has 4 x 4 = 16 cells inside its border.
  EXPECT_EQ(countTiles(floors, MOSS), 16);
}

TEST(ScatterDecor, RateIsRoughlyOneIn) {
  TileGrid g = walledGrid(80, 22, FLOOR);
  RandGen rng(11);
  scatterDecor(g, rng, RUBBLE, 36);
  const Int n = countTiles(g, RUBBLE);  // 1560 floor cells: about 43 expected
  // The spread is about 6.5 around 43, so both limits lie more than four spreads away. The fixed
  // seed makes the count repeatable as well.
  EXPECT_GT(n, 15);
  EXPECT_LT(n, 90);
}

// ---- Torches --------------------------------------------------------------------------------

TEST(PlaceTorches, MidpointsSkipDoorsAndCorners) {
  const TileGrid g = parseGrid({
      "#########",
      "####+####",
      "##.....##",
      "##.....##",
      "##.....##",
      "#########",
  });
  // The rectangle covers the floor only, so its walls are one cell outside: row 1, row 5, column 1
  // and column 7. The midpoints are x 4 and y 3.
  const Room room{2, 2, 6, 4, RoomPlain};
  Int lit = 0;
  for (std::uint64_t s = 0; s < 30; ++s) {
    // The twin generator replays the first draw of placeTorches to predict its decision.
    RandGen rng(s), peek(s);
    const std::vector<Position> torches = placeTorches(g, {room}, rng);
    // A room is lit only when its first draw out of three is 0. This relies on placeTorches making
    // that draw before any other.
    if (peek.Intn(3) != 0) {
      EXPECT_TRUE(torches.empty());
      continue;
    }
    ++lit;
    // Top wall: the door and the cells beside it are refused, +2 along the row qualifies.
    // Bottom, left and right take their midpoints.
    EXPECT_EQ(torches, (std::vector<Position>{{6, 1}, {4, 5}, {1, 3}, {7, 3}}));
  }
  // Guards against a pass in which no seed ever lit the room.
  EXPECT_GT(lit, 0);
  RandGen rng(1);
  EXPECT_TRUE(placeTorches(TileGrid{}, {room}, rng).empty());
}

TEST(PlaceTorches, GeneratedLevelsKeepTheRules) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    for (Int depth = 1; depth <= 6; ++depth) {
      const Level l = GenerateLevel(80, 22, depth, seed * 7919);
      for (const Position t : l.Torches) {
        ASSERT_TRUE(l.InBounds(t.X, t.Y));
        EXPECT_EQ(l.At(t.X, t.Y), WALL);
        // Exactly one orthogonal side must be room floor or decor lying on it, so a torch cannot
        // sit in a wall shared by two rooms or buried in rock.
        int facing = 0;
        for (Int dy = -1; dy <= 1; ++dy) {
          for (Int dx = -1; dx <= 1; ++dx) {
            // A torch may hang on the outer border, where some neighbours are off the map.
            if (!l.InBounds(t.X + dx, t.Y + dy)) continue;
            const auto c = l.At(t.X + dx, t.Y + dy);
            EXPECT_NE(c, DOOR);
            EXPECT_NE(c, DOOR_OPEN);
            // True for the four orthogonal neighbours only: the centre has both offsets zero and
            // diagonals have neither. The door checks above cover the diagonals too.
            const bool orth = (dx == 0) != (dy == 0);
            if (orth && (c == FLOOR || c == DUNGEON_FLOOR || c == RUBBLE || c == MOSS)) ++facing;
          }
        }
        EXPECT_EQ(facing, 1) << "torch " << t.X << "," << t.Y << " seed " << seed << " depth " << depth;
      }
    }
  }
}

// ---- Quest item -----------------------------------------------------------------------------

TEST(PlaceOrb, TakesTheOnlyFreeCellAndRemovesTheDownStairs) {
  // Every other walkable cell is taken: (1,1) by the up stairs, (2,1) by Start, (3,1) and (1,2) by
  // items, and (2,2) by a monster.
  Level l;
  l.Tiles = parseGrid({"#######", "#<..>c#", "#.,,###", "#######"});
  l.StairUp = {1, 1};
  l.StairDown = {4, 1};
  l.Start = {2, 1};
  l.Items.push_back(PlacedItem{Item{}, {3, 1}});
  l.Items.push_back(PlacedItem{Item{}, {1, 2}});
  Monster m;
  m.X = 2;
  m.Y = 2;
  l.Monsters.push_back(m);
  // Free: (5,1) corridor, (3,2) dungeon floor, (4,1) once the stairs turn to floor.
  std::set<std::pair<Int, Int>> where;
  for (std::uint64_t s = 0; s < 40; ++s) {
    // placeOrb changes the level it is given, so each seed works on a fresh copy.
    Level c = l;
    RandGen rng(s);
    placeOrb(c, rng);
    EXPECT_TRUE(c.HasOrb);
    EXPECT_EQ(c.StairDown, kNoPosition);
    EXPECT_EQ(countTiles(c.Tiles, STAIR_DOWN), 0);
    EXPECT_EQ(countTiles(c.Tiles, ORB), 1);
    for (Int y = 0; y < c.Height(); ++y) {
      for (Int x = 0; x < c.Width(); ++x) {
        if (c.At(x, y) == ORB) where.insert({x, y});
      }
    }
  }
  // (4,1) can only appear if the down stairs are turned to floor before the free cells are
  // collected. An exact match also shows that occupied cells are never used.
  EXPECT_EQ(where, (std::set<std::pair<Int, Int>>{{5, 1}, {3, 2}, {4, 1}}));
}

TEST(PlaceOrb, NoFreeCellLeavesNoOrb) {
  Level l;
  // Neither the up stairs nor rubble can take the orb, so nothing is left to choose from.
  l.Tiles = parseGrid({"####", "#<%#", "####"});
  l.StairUp = {1, 1};
  l.StairDown = {9, 9};  // off the map: only the field is cleared
  RandGen rng(1);
  placeOrb(l, rng);
  EXPECT_FALSE(l.HasOrb);
  // The down stairs are cleared even when no orb could be placed.
  EXPECT_EQ(l.StairDown, kNoPosition);
  EXPECT_EQ(countTiles(l.Tiles, ORB), 0);
}

}  // namespace
}  // namespace tirn
