/*
 * Exercises cave level generation from whole levels down to the single steps that shape them.
 * Sweeps over depths and seeds check rules that must hold whatever the random draws were, while
 * small hand-drawn maps pin exact results for the connectivity, carving, counting and lava
 * helpers. Those maps go in through parseGrid and are compared cell by cell, or as text through
 * drawGrid. Generators are seeded from constants or loop counters, so a failing case can be
 * repeated. Positions are written x first, but grids are indexed [y][x].
 */
#include "game/levels/cave_level.h"

#include <gtest/gtest.h>


#include "game/levels/level_gen.h"
#include "game/tile_grid_fixture.h"

namespace tirn {
namespace {

using testing_grid::countTiles;
using testing_grid::drawGrid;
using testing_grid::parseGrid;
using testing_grid::walledGrid;

// Passable cells that cannot be reached from `from` through orthogonal passable steps.
Int unreachableFrom(const TileGrid& g, Position from) {
  // The flood comes from the test fixture rather than from bfsComponent, so it can contradict the
  // generator's own idea of connectivity.
  const auto seen = testing_grid::reachableFrom(g, from, [](std::uint8_t t) { return IsPassable(t); });
  Int n = 0;
  for (std::size_t y = 0; y < g.size(); ++y) {
    for (std::size_t x = 0; x < g[y].size(); ++x) n += IsPassable(g[y][x].Type) && !seen[y][x] ? 1 : 0;
  }
  return n;
}

TEST(GenCaveLevel, RulesOverManySeeds) {
  // 14 depths times 40 seeds gives 560 levels. An ASSERT failure leaves the whole test, so later
  // levels go unchecked, while an EXPECT failure lets the sweep continue.
  for (Int depth = 7; depth <= 20; ++depth) {
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
      // The product wraps in 64 bits, which is well defined for unsigned values. It spreads small
      // counters over distant seeds, and the added 3 keeps counter 0 from giving seed 0.
      const Level l = genCaveLevel(80, 22, depth, seed * 0x2545F4914F6CDD1DULL + 3);
      SCOPED_TRACE("depth " + std::to_string(depth) + " seed " + std::to_string(seed));
      ASSERT_EQ(l.Height(), 22);
      ASSERT_EQ(l.Width(), 80);
      EXPECT_TRUE(l.Rooms.empty());
      EXPECT_TRUE(l.Torches.empty());
      EXPECT_EQ(l.WallCount, countTiles(l.Tiles, WALL));
      // With WallCount already matched to the wall tiles, a total of 1760 forces FloorCount to
      // cover every other tile, stairs, lava and orb included.
      EXPECT_EQ(l.WallCount + l.FloorCount, 80 * 22);

      // Tally faults per level rather than asserting per cell: this sweep covers many maps.
      Int openBorder = 0, lavaOnInnerRing = 0, strangeTiles = 0;
      for (Int y = 0; y < 22; ++y) {
        for (Int x = 0; x < 80; ++x) {
          const auto t = l.At(x, y);
          if ((x == 0 || y == 0 || x == 79 || y == 21) && t != WALL) ++openBorder;
          // Lava may occupy x 2 to 78 and y 2 to 20. The limits are uneven: column 78 beside the
          // right border is allowed, but column 1 beside the left one is not.
          if (t == LAVA && !(x > 1 && x < 79 && y > 1 && y < 21)) ++lavaOnInnerRing;
          const bool known = t == WALL || t == DUNGEON_FLOOR || t == FLOOR || t == MOSS || t == LAVA ||
                             t == STAIR_DOWN || t == STAIR_UP || t == ORB;
          if (!known) ++strangeTiles;
        }
      }
      EXPECT_EQ(openBorder, 0);
      EXPECT_EQ(lavaOnInnerRing, 0);
      EXPECT_EQ(strangeTiles, 0);
      if (depth <= 10) {
        EXPECT_EQ(countTiles(l.Tiles, LAVA), 0);
      }

      // This has to be fatal, because the next line uses the position as a tile index.
      ASSERT_NE(l.StairUp, kNoPosition);
      EXPECT_EQ(l.At(l.StairUp.X, l.StairUp.Y), STAIR_UP);
      // From depth 15 on, the orb takes the place of the down stairs, so a level has exactly one
      // of the two.
      if (depth < 15) {
        ASSERT_NE(l.StairDown, kNoPosition);
        EXPECT_EQ(l.At(l.StairDown.X, l.StairDown.Y), STAIR_DOWN);
        EXPECT_FALSE(l.HasOrb);
        EXPECT_EQ(countTiles(l.Tiles, ORB), 0);
      } else {
        EXPECT_EQ(l.StairDown, kNoPosition);
        EXPECT_EQ(countTiles(l.Tiles, STAIR_DOWN), 0);
        EXPECT_TRUE(l.HasOrb);
        EXPECT_EQ(countTiles(l.Tiles, ORB), 1);
      }

      ASSERT_TRUE(l.InBounds(l.Start.X, l.Start.Y));
      const auto st = l.At(l.Start.X, l.Start.Y);
      EXPECT_TRUE(st == DUNGEON_FLOOR || st == FLOOR) << int(st);
      EXPECT_NE(l.Start, l.StairUp);
      EXPECT_NE(l.Start, l.StairDown);

      // The arrival cell is beside the up stairs whenever plain floor touches them.
      bool floorBesideUp = false;
      for (const Position d : kNeighbourOrder) {
        const Int x = l.StairUp.X + d.X, y = l.StairUp.Y + d.Y;
        // Only DUNGEON_FLOOR counts here. If the stairs touch nothing but FLOOR, the distance
        // check below is skipped.
        if (l.InBounds(x, y) && l.At(x, y) == DUNGEON_FLOOR) floorBesideUp = true;
      }
      if (floorBesideUp) {
        EXPECT_EQ(Distance(l.Start, l.StairUp), 1);
      }

      EXPECT_TRUE(isConnected(l.Tiles));
      // Checks from the player's side: every passable cell, stairs and orb included if passable,
      // must be reachable from Start.
      EXPECT_EQ(unreachableFrom(l.Tiles, l.Start), 0);
    }
  }
}

TEST(GenCaveLevel, DeepLevelsGetLava) {
  Int withLava = 0;
  for (std::uint64_t seed = 0; seed < 30; ++seed) {
    if (countTiles(genCaveLevel(80, 22, 14, seed).Tiles, LAVA) > 0) ++withLava;
  }
  // Lava is not promised on each map, so the test asks for a majority: at least 16 of the 30
  // seeds.
  EXPECT_GT(withLava, 15);
}

TEST(IsConnected, Cases) {
  struct Case {
    const char* name;
    std::vector<std::string> map;
    bool connected;
  };
  // The rules behind the rows: no passable cell at all counts as connected, only orthogonal
  // contact joins, a closed door is passable, and lava neither joins regions nor forms one.
  const Case cases[] = {
      {"solid rock", {"###", "###"}, true},
      {"one region", {"#####", "#,.,#", "#,#\"#", "#####"}, true},
      {"two regions", {"######", "#,##,#", "######"}, false},
      {"diagonal contact only", {"####", "#,##", "##,#", "####"}, false},
      {"closed door joins", {"#####", "#,+,#", "#####"}, true},
      {"lava splits", {"#####", "#,~,#", "#####"}, false},
      {"lava alone is no region", {"#####", "#~~,#", "#####"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(isConnected(parseGrid(c.map)), c.connected) << c.name;
}

TEST(EnsureConnectivity, ConnectedMapIsLeftAlone) {
  TileGrid g = parseGrid({"#######", "#,,#,,#", "#,,,,~#", "#######"});
  const TileGrid before = g;
  ensureConnectivity(g);
  EXPECT_EQ(g, before);
}

TEST(EnsureConnectivity, JoinsComponentsWithFloorCorridors) {
  // Five separate regions. The single cell at (13,4) lies on the map edge and touches (12,3) only
  // diagonally, so it needs a corridor too.
  TileGrid g = parseGrid({
      "##############",
      "#,,#####,,####",
      "#,,#####,,##,#",
      "############,#",
      "#,,##########,",
      "##############",
  });
  const TileGrid before = g;
  ensureConnectivity(g);
  EXPECT_TRUE(isConnected(g));
  for (std::size_t y = 0; y < g.size(); ++y) {
    for (std::size_t x = 0; x < g[y].size(); ++x) {
      if (g[y][x] == before[y][x]) continue;
      EXPECT_EQ(before[y][x].Type, WALL);  // only rock is cut, and always into FLOOR
      EXPECT_EQ(g[y][x].Type, FLOOR);
    }
  }
  // The map is drawn without any FLOOR, so a positive count proves that something was carved.
  EXPECT_GT(countTiles(g, FLOOR), 0);
}

TEST(CarveCorridor, RowThenColumnOverNonWalkableOnly) {
  TileGrid g = parseGrid({
      "########",
      "#,#~+#\"#",
      "########",
      "########",
  });
  // Lava on the route stays lava, and lava is not passable, so a single carved corridor does not
  // by itself prove that its ends are connected.
  carveCorridor(g, {1, 1}, {6, 3});
  // Row 1 from x 1 to 6, then column 6 from row 1 to 3: wall and the closed door become
  // floor, lava and moss (walkable) stay.
  EXPECT_EQ(drawGrid(g), (std::vector<std::string>{"########", "#,.~..\"#", "######.#", "######.#"}));
}

TEST(BfsComponent, FloodOrderAndVisitedMarks) {
  const TileGrid g = parseGrid({
      "######",
      "#,,#,#",
      "#,~#,#",
      "######",
  });
  // Sized 4 rows by 6 columns to match the map. The same grid serves all the calls, which is how a
  // caller can list each region once.
  BoolGrid visited(4, std::vector<bool>(6, false));
  // East before west before south before north, breadth first; lava and walls stop it.
  EXPECT_EQ(bfsComponent(g, {2, 1}, visited), (std::vector<Position>{{2, 1}, {1, 1}, {1, 2}}));
  EXPECT_TRUE(visited[2][1]);
  EXPECT_FALSE(visited[1][4]);
  EXPECT_TRUE(bfsComponent(g, {1, 1}, visited).empty());  // already visited
  EXPECT_TRUE(bfsComponent(g, {2, 2}, visited).empty());  // lava is not passable
}

TEST(ClosestTo, EarliestWinsTies) {
  const std::vector<Position> cells{{5, 5}, {3, 4}, {4, 3}, {1, 1}};
  // (5,5) is listed first but loses, so a diagonal step must cost more than an orthogonal one.
  // (3,4) and (4,3) then tie and the earlier is kept.
  EXPECT_EQ(closestTo({4, 4}, cells), (Position{3, 4}));
  EXPECT_EQ(closestTo({0, 0}, cells), (Position{1, 1}));
}

TEST(CountWalkableNeighbors, CountsPassableOnTheMapOnly) {
  const TileGrid g = parseGrid({
      ",,,,,",
      ",~+#,",
      ",,,,,",
  });
  EXPECT_EQ(countWalkableNeighbors(g, {2, 1}), 6);   // lava and wall do not count, the door does
  EXPECT_EQ(countWalkableNeighbors(g, {0, 0}), 2);   // corner: off-map cells do not count
  // 15 cells remain after clipping; taking away the lava, the wall and the centre cell itself
  // leaves 12.
  EXPECT_EQ(countWalkableNeighbors2(g, {2, 1}), 12);  // 5 x 5 clipped to 3 rows
}

TEST(BestLavaCenter, NoCandidate) {
  // With w = 6 the scan covers only 2 and 3 on each axis. The four cells changed below are thus
  // all it can see, and neither walls nor stairs qualify.
  TileGrid g = walledGrid(6, 6, DUNGEON_FLOOR);  // the scan starts at 2 and stops before w - 2
  g[2][2].Type = WALL;
  g[2][3].Type = STAIR_UP;
  g[3][2].Type = STAIR_DOWN;
  g[3][3].Type = WALL;
  RandGen rng(1);
  const auto [c, score] = bestLavaCenter(g, rng, 11);
  EXPECT_EQ(c, kNoPosition);
  EXPECT_EQ(score, -1);
}

TEST(AddDeepLavaPools, LowScoreStopsPlacement) {
  // Separate dominoes: no cell has more than one passable neighbour, so scores stay below 18.
  TileGrid g = parseGrid({
      "##########",
      "##########",
      "##,,##,,##",
      "##########",
      "##,,##,,##",
      "##########",
      "##########",
  });
  const TileGrid before = g;
  RandGen rng(3);
  addDeepLavaPools(g, rng, 20);
  EXPECT_EQ(g, before);
}

TEST(AddDeepLavaPools, PoolThatWouldCutTheCaveIsUndone) {
  // The only wide spot is the 3 x 3 hub; any pool on it cuts the east and west arms apart.
  TileGrid g = parseGrid({
      "###############",
      "###############",
      "######,,,######",
      "#,,,,,,,,,,,,,#",
      "######,,,######",
      "###############",
      "###############",
  });
  const TileGrid before = g;
  // The pool's position and shape may vary with the seed, yet the undo must restore the exact
  // tiles each time.
  for (std::uint64_t s = 0; s < 10; ++s) {
    TileGrid c = g;
    RandGen rng(s);
    addDeepLavaPools(c, rng, 11);
    EXPECT_EQ(c, before);
  }
}

TEST(AddDeepLavaPools, PoolsStayInsideAndKeepTheCaveWhole) {
  for (std::uint64_t s = 0; s < 20; ++s) {
    TileGrid g = walledGrid(30, 14, DUNGEON_FLOOR);
    RandGen rng(s);
    addDeepLavaPools(g, rng, 18);
    EXPECT_GT(countTiles(g, LAVA), 0);
    EXPECT_TRUE(isConnected(g));
    for (Int y = 0; y < 14; ++y) {
      for (Int x = 0; x < 30; ++x) {
        if (g[y][x].Type == LAVA) {
          EXPECT_TRUE(x > 1 && x < 29 && y > 1 && y < 13) << x << "," << y;
        }
      }
    }
  }
}

TEST(PruneDeepOpenSpace, PillarsOnlyInWideOpenInterior) {
  TileGrid g = walledGrid(20, 10, DUNGEON_FLOOR);
  RandGen rng(5);
  pruneDeepOpenSpace(g, rng, 19);  // one in two
  // The border alone is 56 walls, so a larger count means at least one pillar was placed.
  EXPECT_GT(countTiles(g, WALL), 2 * 20 + 2 * 8);
  // The ring just inside the border is never scanned.
  for (Int x = 1; x < 19; ++x) {
    EXPECT_EQ(g[1][x].Type, DUNGEON_FLOOR);
    EXPECT_EQ(g[8][x].Type, DUNGEON_FLOOR);
  }
}

TEST(SeedCavesAndChambers, OpenOnlyInsideTheBorder) {
  for (Int depth : {7, 11, 19}) {
    // Both steps below write into this one grid and draw from one generator. A nonzero cell is
    // open.
    OpenGrid cells(22, std::vector<std::uint8_t>(80, 0));
    RandGen rng(static_cast<std::uint64_t>(depth));
    seedCaves(cells, rng, 758, depth);
    carveCaveChambers(cells, rng, depth);
    Int open = 0;
    for (Int y = 0; y < 22; ++y) {
      for (Int x = 0; x < 80; ++x) {
        if (!cells[y][x]) continue;
        ++open;
        EXPECT_TRUE(x >= 2 && x <= 78 && y >= 2 && y <= 20) << x << "," << y;
      }
    }
    EXPECT_GT(open, 100);
  }
}

}  // namespace
}  // namespace tirn
