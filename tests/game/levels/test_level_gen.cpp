/*
 * Generates levels with GenerateLevel on an 80 by 22 map across ranges of depths and seeds, and
 * checks the properties that must hold for whatever the generator draws. One group of tests
 * compares pairs of levels, so that equal arguments repeat a level and a changed seed or depth
 * alters its tiles. The others look at single levels: the name, the switch from rooms to caves,
 * the quest item and the start cell. Tile codes are counted with the shared grid helper rather
 * than taken from the level's own totals.
 */
#include "game/levels/level_gen.h"

#include <gtest/gtest.h>

#include "game/tile_grid_fixture.h"

namespace tirn {
namespace {

using testing_grid::countTiles;

// The two size checks are ASSERTs because the loops index b by a's length. A failed ASSERT leaves
// only this helper, so the calling test still runs its remaining checks.
void expectSameLevel(const Level& a, const Level& b) {
  EXPECT_EQ(a.Tiles, b.Tiles);
  EXPECT_EQ(a.Depth, b.Depth);
  EXPECT_EQ(a.Start, b.Start);
  EXPECT_EQ(a.StairDown, b.StairDown);
  EXPECT_EQ(a.StairUp, b.StairUp);
  EXPECT_EQ(a.WallCount, b.WallCount);
  EXPECT_EQ(a.FloorCount, b.FloorCount);
  EXPECT_EQ(a.HasOrb, b.HasOrb);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Rooms, b.Rooms);
  EXPECT_EQ(a.Torches, b.Torches);
  ASSERT_EQ(a.Items.size(), b.Items.size());
  for (std::size_t i = 0; i < a.Items.size(); ++i) {
    EXPECT_EQ(a.Items[i].Item, b.Items[i].Item);
    EXPECT_EQ(a.Items[i].Position, b.Items[i].Position);
    EXPECT_EQ(a.Items[i].Price, b.Items[i].Price);
    EXPECT_EQ(a.Items[i].Shop, b.Items[i].Shop);
  }
  ASSERT_EQ(a.Monsters.size(), b.Monsters.size());
  for (std::size_t i = 0; i < a.Monsters.size(); ++i) {
    EXPECT_EQ(a.Monsters[i].Pos(), b.Monsters[i].Pos());
    EXPECT_EQ(a.Monsters[i].Kind, b.Monsters[i].Kind);
    EXPECT_EQ(a.Monsters[i].HitPoints, b.Monsters[i].HitPoints);
  }
}

TEST(GenerateLevel, SameSeedAndDepthGiveTheSameLevel) {
  // The last seed has its top bit set, so the full 64-bit range of the argument is exercised as
  // well as 0 and 1.
  for (const std::uint64_t seed : {0ULL, 1ULL, 0xfeedfacecafebeefULL}) {
    for (Int depth = 1; depth <= 16; ++depth) {
      SCOPED_TRACE("depth " + std::to_string(depth));
      const Level a = GenerateLevel(80, 22, depth, seed);
      const Level b = GenerateLevel(80, 22, depth, seed);
      expectSameLevel(a, b);
      // What play adds later starts out blank: no memory grid, no restocking and no altar uses.
      EXPECT_TRUE(a.Seen.empty());
      EXPECT_FALSE(a.Restocked);
      EXPECT_TRUE(a.AltarUses.empty());
    }
  }
}

TEST(GenerateLevel, OtherSeedOtherLevel) {
  for (Int depth : {1, 6, 7, 15}) {
    EXPECT_NE(GenerateLevel(80, 22, depth, 11).Tiles, GenerateLevel(80, 22, depth, 12).Tiles) << depth;
  }
  // Depths of one run differ too.
  EXPECT_NE(GenerateLevel(80, 22, 3, 11).Tiles, GenerateLevel(80, 22, 4, 11).Tiles);
}

TEST(GenerateLevel, NamesByDepth) {
  // The rows sit at the edges of the name bands. The number shown is the depth minus one, so depth
  // 6 is "Dungeon Level 5" and depth 7 opens the caverns as number 6; from 11 on the number is
  // dropped.
  const std::pair<Int, const char*> names[] = {
      {1, "Surface"},           {2, "Dungeon Level 1"},   {6, "Dungeon Level 5"}, {7, "Cavern Level 6"},
      {10, "Cavern Level 9"},   {11, "Depths of Earth"},  {15, "Depths of Earth"},
  };
  for (const auto& [depth, name] : names) {
    EXPECT_EQ(levelName(depth), name);
    EXPECT_EQ(GenerateLevel(80, 22, depth, 42).Name, name) << depth;
  }
}

// The two builders leave different tiles: room levels use FLOOR and CORRIDOR, caves use
// DUNGEON_FLOOR and record no rooms. Depths 6 and 7 are the two sides of that switch.
TEST(GenerateLevel, RoomsThroughSixCavesFromSeven) {
  for (std::uint64_t seed = 0; seed < 10; ++seed) {
    const Level six = GenerateLevel(80, 22, 6, seed);
    EXPECT_FALSE(six.Rooms.empty());
    EXPECT_EQ(countTiles(six.Tiles, DUNGEON_FLOOR), 0);
    EXPECT_GT(countTiles(six.Tiles, CORRIDOR), 0);

    const Level seven = GenerateLevel(80, 22, 7, seed);
    EXPECT_TRUE(seven.Rooms.empty());
    EXPECT_GT(countTiles(seven.Tiles, DUNGEON_FLOOR), 0);
    EXPECT_EQ(countTiles(seven.Tiles, CORRIDOR), 0);
  }
}

TEST(GenerateLevel, QuestItemOnlyFromDepthFifteen) {
  for (std::uint64_t seed = 0; seed < 4; ++seed) {
    for (Int depth = 1; depth <= 17; ++depth) {
      const Level l = GenerateLevel(80, 22, depth, seed);
      const bool deepest = depth >= 15;
      EXPECT_EQ(l.HasOrb, deepest) << depth;
      EXPECT_EQ(countTiles(l.Tiles, ORB), deepest ? 1 : 0) << depth;
      // The deepest levels have no way down, which is recorded as kNoPosition rather than as a
      // cell.
      EXPECT_EQ(l.StairDown == kNoPosition, deepest) << depth;
      if (!deepest) continue;
      // The quest item lies on none of the things placed before it.
      for (Int y = 0; y < l.Height(); ++y) {
        for (Int x = 0; x < l.Width(); ++x) {
          if (l.At(x, y) != ORB) continue;
          const Position orb{x, y};
          EXPECT_NE(orb, l.Start);
          EXPECT_NE(orb, l.StairUp);
          for (const PlacedItem& it : l.Items) EXPECT_NE(orb, it.Position);
          for (const Monster& m : l.Monsters) EXPECT_NE(orb, m.Pos());
        }
      }
    }
  }
}

TEST(GenerateLevel, StartCellIsWalkableAndNoStair) {
  for (std::uint64_t seed = 100; seed < 110; ++seed) {
    for (Int depth = 1; depth <= 16; ++depth) {
      const Level l = GenerateLevel(80, 22, depth, seed);
      ASSERT_TRUE(l.InBounds(l.Start.X, l.Start.Y)) << depth;
      const auto t = l.At(l.Start.X, l.Start.Y);
      // LAVA is excluded by name, so the test does not depend on whether IsWalkable accepts it.
      EXPECT_TRUE(IsWalkable(t) && t != LAVA && t != STAIR_UP && t != STAIR_DOWN) << depth << " tile " << int(t);
    }
  }
}

}  // namespace
}  // namespace tirn
