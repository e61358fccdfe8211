// Monster sight asks the shadowcaster about one cell; it must agree with the full field of
// view everywhere, including the map's edges, doors and ragged wall runs.
#include <gtest/gtest.h>

#include "game/levels/fov.h"
#include "game/levels/level_gen.h"
#include "game/creatures/monster_turns.h"
#include "game/monster_fixture.h"

namespace tirn {
namespace {

// Compares sightReaches with computeFOV for every cell around `origin`; returns mismatches.
int mismatches(const Level& lv, Position origin, Int radius) {
  const Int w = lv.Width();
  const Int h = lv.Height();
  // The full field uses the same blocking rule as the level's sight, so a difference can only come
  // from how the two walk the cells.
  const FOVSet full = computeFOV([&lv](Int x, Int y) { return sightBlockedAt(lv, x, y); }, origin, radius, w, h);
  int bad = 0;
  // Goes one ring past the radius so that cells just out of range are checked as unseen. Near the
  // border this also asks about coordinates off the map.
  for (Int y = origin.Y - radius - 1; y <= origin.Y + radius + 1; ++y) {
    for (Int x = origin.X - radius - 1; x <= origin.X + radius + 1; ++x) {
      const bool expected = full.count({x, y}) > 0;
      if (sightReaches(lv, origin, radius, {x, y}) != expected) {
        ADD_FAILURE() << "origin " << origin.X << "," << origin.Y << " radius " << radius << " target " << x << ","
                      << y << " expected " << expected;
        ++bad;
      }
    }
  }
  return bad;
}

TEST(MonsterSight, AgreesWithTheFullFieldOfViewOnScatteredWalls) {
  RandGen rng(2024);
  for (int map = 0; map < 12; ++map) {
    Level lv = testing::drawLevel(std::vector<std::string>(22, std::string(80, '.')));
    const Int wallChance = 5 + map * 4;  // from open halls to dense rubble-like mazes
    for (Int y = 0; y < 22; ++y) {
      for (Int x = 0; x < 80; ++x) {
        // One draw decides both whether the cell is blocked and how: about a fifth of the blocked
        // values are multiples of 5 and become doors, the rest walls.
        Int r = rng.Intn(100);
        if (r < wallChance) lv.Set(x, y, r % 5 == 0 ? DOOR : WALL);
      }
    }
    for (int k = 0; k < 25; ++k) {
      Int x = rng.Intn(80);
      Int y = rng.Intn(22);
      // Radii run from 6 to 12. The origin may itself be a wall or door, and the two methods must
      // agree there too.
      Int radius = 6 + rng.Intn(7);
      ASSERT_EQ(mismatches(lv, {x, y}, radius), 0);
    }
  }
}

TEST(MonsterSight, AgreesOnGeneratedLevels) {
  for (Int depth : {1, 4, 7, 10, 13}) {
    Level lv = GenerateLevel(kMapWidth, kMapHeight, depth, 0xfeed + depth);
    const Int radius = monsterSightRadius(depth);
    // Steps of 3 and 5 sample the level, since each origin costs a full field of view.
    for (Int y = 0; y < lv.Height(); y += 3) {
      for (Int x = 0; x < lv.Width(); x += 5) {
        // Monsters stand on walkable cells, so only those serve as origins here.
        if (!IsWalkable(lv.At(x, y))) continue;
        ASSERT_EQ(mismatches(lv, {x, y}, radius), 0);
      }
    }
  }
}

TEST(MonsterSight, RadiusAndClosedDoors) {
  GameState g = testing::gameOn({"###############", "#.............#", "#......+......#", "###############"}, 1, 1);
  // (7,1) is exactly 6 cells away and still counts, so the radius is inclusive.
  EXPECT_TRUE(sightReaches(g.CurrentLevel, {1, 1}, 6, {7, 1}));
  EXPECT_FALSE(sightReaches(g.CurrentLevel, {1, 1}, 6, {8, 1})) << "past the radius";
  EXPECT_TRUE(sightReaches(g.CurrentLevel, {6, 2}, 6, {7, 2})) << "the door itself is seen";
  EXPECT_FALSE(sightReaches(g.CurrentLevel, {6, 2}, 6, {8, 2})) << "but not what lies behind it";
  // Opening the door changes only the tile, and the next query must already see through it.
  g.CurrentLevel.Set(7, 2, DOOR_OPEN);
  EXPECT_TRUE(sightReaches(g.CurrentLevel, {6, 2}, 6, {8, 2}));
}

}  // namespace
}  // namespace tirn
