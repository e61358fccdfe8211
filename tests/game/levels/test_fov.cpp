#include "game/levels/fov.h"

#include <gtest/gtest.h>

#include "game/world/game_state.h"
#include "game/levels/level_gen.h"
#include "game/tile_grid_fixture.h"

namespace tirn {
namespace {

using testing_grid::parseGrid;
using testing_grid::walledGrid;

GameState stateOn(TileGrid tiles, Position player) {
  GameState g;
  g.CurrentLevel.Tiles = std::move(tiles);
  g.CurrentLevel.Depth = 1;
  g.Player.X = player.X;
  g.Player.Y = player.Y;
  return g;
}

TEST(FOV, OpenGroundIsTheRadiusEightCircle) {
  GameState g = stateOn(walledGrid(40, 30, DUNGEON_FLOOR), {20, 15});
  g.updateFOV();
  for (Int y = 0; y < 30; ++y) {
    for (Int x = 0; x < 40; ++x) {
      const Int dx = x - 20, dy = y - 15;
      EXPECT_EQ(g.tileVisible(x, y), dx * dx + dy * dy <= 64) << x << "," << y;
    }
  }
  // The named boundary cells.
  EXPECT_TRUE(g.tileVisible(28, 15));
  EXPECT_FALSE(g.tileVisible(29, 15));
  EXPECT_FALSE(g.tileVisible(26, 21));  // 6 across, 6 down: 72 > 64
  EXPECT_TRUE(g.tileVisible(25, 21));   // 5 and 6: 61
}

TEST(FOV, WallsBlockAndAreSeen) {
  GameState g = stateOn(parseGrid({
                            "###########",
                            "#.........#",
                            "#....#....#",
                            "#.........#",
                            "###########",
                        }),
                        {2, 2});
  g.updateFOV();
  EXPECT_TRUE(g.tileVisible(5, 2));   // the pillar itself
  EXPECT_FALSE(g.tileVisible(6, 2));  // straight behind it
  EXPECT_FALSE(g.tileVisible(7, 2));
  EXPECT_TRUE(g.tileVisible(9, 1));   // around it
  EXPECT_TRUE(g.tileVisible(9, 3));
  for (Int x = 0; x <= 9; ++x) {  // (10, 0) is 8 across and 2 up: beyond the radius
    EXPECT_TRUE(g.tileVisible(x, 0)) << x;  // the bounding walls are lit
    EXPECT_TRUE(g.tileVisible(x, 4)) << x;
  }
}

TEST(FOV, ClosedDoorBlocksOpenDoorLetsSightThrough) {
  const std::vector<std::string> map{
      "##############",
      "#....+cccccc..#",
      "#....#######..#",
      "##############",
  };
  GameState g = stateOn(parseGrid(map), {2, 1});
  g.updateFOV();
  EXPECT_TRUE(g.tileVisible(5, 1));  // the door is seen
  EXPECT_FALSE(g.tileVisible(6, 1));
  EXPECT_FALSE(g.tileVisible(9, 1));

  g.CurrentLevel.Set(5, 1, DOOR_OPEN);
  g.updateFOV();
  EXPECT_TRUE(g.tileVisible(6, 1));
  EXPECT_TRUE(g.tileVisible(10, 1));  // 8 away along the row
  EXPECT_FALSE(g.tileVisible(11, 1));
}

TEST(FOV, SeenIsKeptVisibleIsOnlyNow) {
  GameState g = stateOn(walledGrid(60, 10, DUNGEON_FLOOR), {5, 5});
  g.updateFOV();
  EXPECT_TRUE(g.CurrentLevel.Seen[5][3]);
  g.Player.X = 50;
  g.updateFOV();
  EXPECT_FALSE(g.tileVisible(3, 5));
  EXPECT_TRUE(g.CurrentLevel.Seen[5][3]);
  EXPECT_TRUE(g.CurrentLevel.Seen[5][55]);
  EXPECT_FALSE(g.CurrentLevel.Seen[5][30]);  // never in view
}

TEST(FOV, SeenOfTheWrongShapeIsReplaced) {
  GameState g = stateOn(walledGrid(20, 10, DUNGEON_FLOOR), {3, 3});
  g.CurrentLevel.Seen.assign(10, std::vector<bool>(19, true));  // one column short
  g.updateFOV();
  ASSERT_EQ(g.CurrentLevel.Seen.size(), 10u);
  ASSERT_EQ(g.CurrentLevel.Seen[0].size(), 20u);
  EXPECT_FALSE(g.CurrentLevel.Seen[9][18]);  // the stale memory is gone
  EXPECT_TRUE(g.CurrentLevel.Seen[3][3]);

  // A grid of the right shape keeps what it remembers.
  g.CurrentLevel.Seen[9][18] = true;
  g.updateFOV();
  EXPECT_TRUE(g.CurrentLevel.Seen[9][18]);
}

TEST(FOV, OwnCellAlwaysVisible) {
  for (const std::uint8_t under : {DOOR_OPEN, DOOR, WALL}) {
    TileGrid t = walledGrid(9, 5, FLOOR);
    t[2][4].Type = under;
    GameState g = stateOn(t, {4, 2});
    g.updateFOV();
    EXPECT_TRUE(g.tileVisible(4, 2)) << int(under);
    EXPECT_TRUE(g.tileVisible(6, 2)) << int(under);  // sight leaves the cell it starts in
  }
}

TEST(FOV, EmptyLevelAndOffGridReads) {
  GameState g;
  g.updateFOV();
  EXPECT_TRUE(g.visible.empty());
  EXPECT_FALSE(g.tileVisible(0, 0));

  GameState h = stateOn(walledGrid(5, 5, FLOOR), {2, 2});
  h.updateFOV();
  EXPECT_FALSE(h.tileVisible(-1, 2));
  EXPECT_FALSE(h.tileVisible(2, 5));
  EXPECT_FALSE(h.tileVisible(5, 2));
}

// The player's view is the caster's cell set, whatever the level looks like.
TEST(FOV, MatchesComputeFOVOnGeneratedLevels) {
  for (Int depth : {1, 4, 8, 12}) {
    GameState g;
    g.CurrentLevel = GenerateLevel(80, 22, depth, 2024);
    const Level& l = g.CurrentLevel;
    for (const Position at : {l.Start, l.StairUp, Position{40, 11}, Position{1, 1}}) {
      g.Player.X = at.X;
      g.Player.Y = at.Y;
      g.updateFOV();
      const FOVSet cells = computeFOV([&l](Int x, Int y) { return sightBlockedAt(l, x, y); }, at, 8, 80, 22);
      Int visibleCount = 0;
      for (Int y = 0; y < 22; ++y) {
        for (Int x = 0; x < 80; ++x) {
          visibleCount += g.tileVisible(x, y) ? 1 : 0;
          EXPECT_EQ(g.tileVisible(x, y), cells.count({x, y}) == 1) << depth << " " << x << "," << y;
        }
      }
      EXPECT_EQ(visibleCount, static_cast<Int>(cells.size()));
    }
  }
}

// Every origin on a small map with scattered walls: nothing outside the map, the origin
// always present, nothing beyond the radius.
TEST(ComputeFOV, SmallMapSweep) {
  const std::vector<std::string> map{
      "..#....",
      ".#..+..",
      "....#.#",
      "#......",
      "..##...",
  };
  const TileGrid t = parseGrid(map);
  auto blocked = [&](Int x, Int y) { return BlocksSight(t[y][x].Type); };
  for (Int radius : {0, 1, 3, 8}) {
    for (Int oy = 0; oy < 5; ++oy) {
      for (Int ox = 0; ox < 7; ++ox) {
        const FOVSet cells = computeFOV(blocked, {ox, oy}, radius, 7, 5);
        EXPECT_TRUE(cells.count({ox, oy}));
        for (const Position p : cells) {
          EXPECT_TRUE(p.X >= 0 && p.X < 7 && p.Y >= 0 && p.Y < 5);
          EXPECT_LE((p.X - ox) * (p.X - ox) + (p.Y - oy) * (p.Y - oy), radius * radius);
        }
        // Orthogonal neighbours are always seen with radius >= 1.
        for (const Position d : {Position{1, 0}, Position{-1, 0}, Position{0, 1}, Position{0, -1}}) {
          const Position n{ox + d.X, oy + d.Y};
          if (radius >= 1 && n.X >= 0 && n.X < 7 && n.Y >= 0 && n.Y < 5) {
            EXPECT_TRUE(cells.count(n));
          }
        }
      }
    }
  }
}

TEST(ComputeFOV, MonsterRadiusAndCustomBlocker) {
  auto open = [](Int, Int) { return false; };
  const FOVSet far = computeFOV(open, {0, 0}, 12, 40, 40);
  EXPECT_TRUE(far.count({12, 0}));
  EXPECT_FALSE(far.count({13, 0}));
  EXPECT_TRUE(far.count({0, 12}));

  // A wall column at x = 3 seen from x = 0: the column is seen, nothing past it on the row.
  auto column = [](Int x, Int) { return x == 3; };
  const FOVSet cut = computeFOV(column, {0, 5}, 8, 20, 11);
  EXPECT_TRUE(cut.count({3, 5}));
  EXPECT_FALSE(cut.count({4, 5}));
  EXPECT_FALSE(cut.count({8, 5}));
}

}  // namespace
}  // namespace tirn
