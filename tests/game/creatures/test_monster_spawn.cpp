// Populating levels: kinds and counts by depth, depth scaling, vault guardians, the free
// neighbouring cell and the debug spawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "game/creatures/monsters.h"
#include "game/levels/placement.h"
#include "game/monster_fixture.h"

namespace tirn {
namespace {

using testing::addMonster;
using testing::drawLevel;
using testing::gameOn;
using testing::logged;
using testing::seedFor;

// A generator whose first draw of Intn(n) gives `value`.
RandGen openingWith(Int n, Int value) {
  // Kept for the whole run, because the case tables ask for the same opening draws repeatedly. The
  // seed is stored, not the generator, so each caller gets a fresh one with nothing drawn yet.
  static std::map<std::pair<Int, Int>, std::uint64_t> cache;
  auto key = std::make_pair(n, value);
  if (!cache.count(key)) cache[key] = seedFor({{n, value}});
  return RandGen(cache[key]);
}

TEST(RollMonsterKind, DepthBandsAndTheirEdges) {
  struct Case {
    Int depth, roll;
    MonsterKind kind;
  };
  // Most entries come in pairs around an edge. At depth 3 a roll of 41 is still a rat and 42 a
  // bat, while at depth 4 the rat already ends at 19. The depths used likewise straddle the band
  // changes: 3 and 4, 6 and 7, 8 and 9, 11 and 12.
  const Case cases[] = {
      {1, 0, MonsterRat},          {3, 41, MonsterRat},         {3, 42, MonsterBat},        {2, 59, MonsterBat},
      {2, 60, MonsterSnake},       {1, 73, MonsterSnake},       {1, 74, MonsterFeralCat},   {1, 83, MonsterFeralCat},
      {1, 84, MonsterKobold},      {3, 91, MonsterKobold},      {3, 92, MonsterGoblin},     {3, 99, MonsterGoblin},
      {4, 19, MonsterRat},         {4, 20, MonsterBat},         {5, 43, MonsterBat},        {5, 44, MonsterSnake},
      {6, 61, MonsterSnake},       {6, 62, MonsterFeralCat},    {6, 69, MonsterFeralCat},   {6, 70, MonsterKobold},
      {4, 79, MonsterKobold},      {4, 80, MonsterGreenSlime},  {4, 85, MonsterGreenSlime}, {4, 89, MonsterGreenSlime},
      {4, 90, MonsterGoblin},      {4, 92, MonsterGoblin},      {7, 17, MonsterBat},        {7, 18, MonsterGoblin},
      {8, 43, MonsterGoblin},      {8, 44, MonsterGreenSlime},  {8, 55, MonsterGreenSlime}, {8, 56, MonsterOrc},
      {7, 83, MonsterOrc},         {7, 84, MonsterOgre},        {8, 99, MonsterOgre},       {9, 24, MonsterGoblin},
      {9, 25, MonsterOrc},         {11, 54, MonsterOrc},        {11, 55, MonsterOgre},      {10, 84, MonsterOgre},
      {10, 85, MonsterTroll},      {12, 19, MonsterOrc},        {12, 20, MonsterOgre},      {15, 44, MonsterOgre},
      {15, 45, MonsterTroll},      {15, 74, MonsterTroll},      {15, 75, MonsterWraith},    {30, 99, MonsterWraith},
  };
  for (const Case& c : cases) {
    // The kind is settled by a single Intn(100), so pinning the first draw pins the result.
    RandGen rng = openingWith(100, c.roll);
    EXPECT_EQ(rollMonsterKind(c.depth, rng), c.kind) << "depth " << c.depth << " roll " << c.roll;
  }
}

TEST(MonsterCountForDepth, ShallowAndDeepRanges) {
  // Both counts come from Intn(3): 1 to 3 monsters down to depth 3, and 3 to 5 from depth 4 on.
  // Two generators are needed because each call uses up its draw.
  for (Int roll = 0; roll < 3; ++roll) {
    RandGen shallow = openingWith(3, roll);
    RandGen deep = openingWith(3, roll);
    EXPECT_EQ(monsterCountForDepth(3, shallow), roll + 1);
    EXPECT_EQ(monsterCountForDepth(4, deep), roll + 3);
  }
}

TEST(ScaleMonsterForDepth, GoblinAtDepthEight) {
  Monster g = monsterTemplate(MonsterGoblin);
  scaleMonsterForDepth(g, 8);
  // Current and maximum hit points rise together, so a scaled monster starts unhurt. The dice stay
  // 1d6 and only the bonus grows, giving 3 to 8 damage.
  EXPECT_EQ(g.HitPoints, 8);
  EXPECT_EQ(g.MaxHitPoints, 8);
  EXPECT_EQ(g.ToHitBonus, 2);
  EXPECT_EQ(g.DamageDice, 1);
  EXPECT_EQ(g.DamageSides, 6);
  EXPECT_EQ(g.DamageBonus, 2);
  EXPECT_EQ(g.XPValue, 21);
}

TEST(ScaleToArea, ScalesByFloorAndNeverDropsToZero) {
  // The count is multiplied by the cells and divided by 180: 4 * 360 / 180 is 8.
  EXPECT_EQ(scaleToArea(4, 360), 8);
  EXPECT_EQ(scaleToArea(4, 40), 1);
  // With no area the count comes back unchanged, so a zero here is not the same as a very small
  // room, which gives 1.
  EXPECT_EQ(scaleToArea(4, 0), 4);
}

// A walled room of w x h floor cells.
Level openRoom(Int w, Int h, Int depth) {
  // The border adds one cell on each side, so the floor runs from (1,1) to (w,h) and room
  // coordinates can be given directly.
  std::vector<std::string> rows;
  rows.push_back(std::string(w + 2, '#'));
  for (Int y = 0; y < h; ++y) rows.push_back("#" + std::string(w, '.') + "#");
  rows.push_back(std::string(w + 2, '#'));
  return drawLevel(rows, depth);
}

TEST(PlaceMonsters, CountFollowsTheFloorArea) {
  // 24 x 15 = 360 walkable cells; a base count of 4 gives 8 monsters.
  Level lv = openRoom(24, 15, 4);
  // A draw of 1 at depth 4 gives the base count of 1 + 3 = 4.
  RandGen rng = openingWith(3, 1);
  placeMonsters(lv, 4, rng);
  ASSERT_EQ(lv.Monsters.size(), 8u);
  // A set drops duplicates, so its size matches the monster count only if each one has a cell of
  // its own.
  std::set<std::pair<Int, Int>> cells;
  for (const Monster& m : lv.Monsters) {
    cells.insert({m.X, m.Y});
    Monster base = monsterTemplate(m.Kind);
    EXPECT_EQ(m.MaxHitPoints, base.MaxHitPoints + 1) << "scaled for depth 4";
  }
  EXPECT_EQ(cells.size(), 8u) << "two monsters share a cell";

  Level small = openRoom(8, 5, 4);  // 40 cells: 4 * 40 / 180 rounds down to 0, raised to 1
  RandGen rng2 = openingWith(3, 1);
  placeMonsters(small, 4, rng2);
  EXPECT_EQ(small.Monsters.size(), 1u);
}

TEST(PlaceMonsters, StandsOnlyOnFreeItemFloor) {
  Level base = drawLevel({
      "##########",
      "#..~~RR,,#",
      "#.<..M.>.#",
      "#..,,  ..#",
      "##########",
  });
  // Tiles are indexed row first, so [1][5] is the cell at x 5, y 1. These lines give the cells
  // drawn as R and M their real tile types.
  base.Tiles[1][5].Type = RUBBLE;
  base.Tiles[1][6].Type = RUBBLE;
  base.Tiles[2][5].Type = MOSS;
  base.Start = {1, 1};
  base.StairUp = {2, 2};
  base.StairDown = {7, 2};
  // Lies on a floor cell that would otherwise be eligible, so only the item can rule it out.
  base.Items.push_back(PlacedItem{Item{}, {4, 2}, 0, false});
  // Placement is random, so one seed could avoid a forbidden cell by luck; 200 seeds give each of
  // them many chances to be picked.
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    Level lv = base;
    RandGen rng(seed);
    placeMonsters(lv, 5, rng);
    for (const Monster& m : lv.Monsters) {
      Position p = m.Pos();
      EXPECT_TRUE(isItemFloor(lv.At(m.X, m.Y))) << "seed " << seed;
      EXPECT_NE(p, lv.Start);
      EXPECT_NE(p, (Position{4, 2})) << "on an item";
    }
  }
}

TEST(PlaceMonsters, NoFreeFloorMeansNoMonstersAndNoGuardian) {
  Level lv = drawLevel({
      "#####",
      "#<.>#",
      "#####",
  });
  // The start and the two stairs take up all three floor cells. The vault laid over the same cells
  // then has no room for a guardian either.
  lv.Start = {2, 1};
  lv.StairUp = {1, 1};
  lv.StairDown = {3, 1};
  lv.Rooms.push_back(Room{1, 1, 3, 1, RoomVault});
  RandGen rng(5);
  RandGen untouched(5);
  placeMonsters(lv, 9, rng);
  EXPECT_TRUE(lv.Monsters.empty());
  EXPECT_EQ(rng.Uint64(), untouched.Uint64()) << "no draw when nothing can be placed";
}

TEST(PlaceVaultGuardians, BuffedGolemInsideEachVault) {
  Level lv = openRoom(20, 8, 9);
  // The plain room comes first and must stay empty, which shows that the choice rests on the
  // room's type.
  lv.Rooms.push_back(Room{1, 1, 5, 3, RoomPlain});
  lv.Rooms.push_back(Room{10, 2, 13, 4, RoomVault});
  // The set works in both directions: its cells are avoided, and the guardian's own cell is added
  // so that later placements keep off it.
  PositionSet occupied{{10, 2}, {11, 2}};
  RandGen rng(11);
  placeVaultGuardians(lv, 9, occupied, rng);
  ASSERT_EQ(lv.Monsters.size(), 1u);
  const Monster& g = lv.Monsters[0];
  EXPECT_TRUE(lv.Rooms[1].Contains(g.X, g.Y));
  EXPECT_FALSE(g.Pos() == (Position{10, 2}) || g.Pos() == (Position{11, 2}));
  EXPECT_TRUE(occupied.count(g.Pos()));
  EXPECT_EQ(g.Kind, MonsterStoneGolem);
  EXPECT_EQ(g.Name, "vault guardian");
  EXPECT_TRUE(g.Guardian);
  // The guardian does not need Brave to stand its ground, because the Guardian flag alone keeps it
  // from fleeing.
  EXPECT_FALSE(g.Brave);
  // These figures combine depth scaling with the guardian's extra strength: the plain golem has 40
  // hit points, armour 10, to-hit 4, damage bonus 3 and 110 experience. Its 2d8 dice are left
  // alone.
  EXPECT_EQ(g.MaxHitPoints, 72);
  EXPECT_EQ(g.HitPoints, 72);
  EXPECT_EQ(g.AC, 11);
  EXPECT_EQ(g.ToHitBonus, 7);
  EXPECT_EQ(g.DamageDice, 2);
  EXPECT_EQ(g.DamageSides, 8);
  EXPECT_EQ(g.DamageBonus, 6);
  EXPECT_EQ(g.XPValue, 238);
  // The golem's own colour is kept, with the terminal code for reverse video put in front.
  EXPECT_EQ(g.Color, "\x1b[7m\x1b[1;38;5;145m");
}

TEST(PlaceVaultGuardians, FullVaultGetsNone) {
  Level lv = openRoom(6, 3, 5);
  // Corners are inclusive, so this vault is just the two cells (2,2) and (3,2), both taken below.
  lv.Rooms.push_back(Room{2, 2, 3, 2, RoomVault});
  PositionSet occupied{{2, 2}, {3, 2}};
  RandGen rng(1);
  placeVaultGuardians(lv, 5, occupied, rng);
  EXPECT_TRUE(lv.Monsters.empty());
}

TEST(FreeTileNear, FixedOrderAndWhatCountsAsTaken) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<Position> monsters;
    Position expect;  // kNoPosition: none
  };
  // South beats north and the diagonals in the second case, and north-west is found when nothing
  // else is open. Lava counts here although canMonsterEnter refuses it, so a free cell is not
  // always one a monster would walk onto.
  const Case cases[] = {
      {"east first", {"...", "...", "..."}, {}, {2, 1}},
      {"wall east, monster west: south", {"...", ".@#", "..."}, {{0, 1}}, {1, 2}},
      {"lava counts as free", {"...", ".@~", "..."}, {}, {2, 1}},
      {"door is not walkable", {".+.", "+@+", "..."}, {}, {1, 2}},
      {"only north-west left", {".##", "#@#", "###"}, {}, {0, 0}},
      {"boxed in", {"###", "#@#", "###"}, {}, kNoPosition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameState g = gameOn(c.rows, 1, 1);
    for (Position p : c.monsters) addMonster(g, MonsterRat, p.X, p.Y);
    Position got = kNoPosition;
    bool found = g.freeTileNear({1, 1}, &got);
    EXPECT_EQ(found, c.expect != kNoPosition);
    // The position is compared only after success; in the boxed-in case the return value is the
    // whole answer.
    if (found) {
      EXPECT_EQ(got, c.expect);
    }
  }
  // At the map's corner the off-map neighbours are skipped, and the player's cell is taken.
  GameState corner = gameOn({"..", ".."}, 1, 0);
  Position got;
  ASSERT_TRUE(corner.freeTileNear({0, 0}, &got));
  EXPECT_EQ(got, (Position{0, 1}));
}

// TearDown runs even when an ASSERT ends a test early, so the variable cannot stay set and switch
// debug spawning on for later tests in the same process.
class DebugSpawn : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("TIRN_DEBUG"); }
};

TEST_F(DebugSpawn, CyclesThroughItsKinds) {
  setenv("TIRN_DEBUG", "1", 1);
  // The player's eight neighbours are all floor, just enough for the eight spawns below, since
  // none of them is ever removed.
  GameState g = gameOn({"#######", "#.....#", "#.....#", "#.....#", "#######"}, 3, 2, 1, 6);
  // Seven kinds make up the cycle; the eighth spawn shows it starting again at the kobold.
  const MonsterKind expected[] = {MonsterKobold, MonsterGreenSlime, MonsterRat, MonsterGoblin,
                                  MonsterOrc,    MonsterOgre,       MonsterTroll, MonsterKobold};
  for (MonsterKind k : expected) {
    ASSERT_TRUE(g.SpawnDebugMonster());
    const Monster& m = g.CurrentLevel.Monsters.back();
    EXPECT_EQ(m.Kind, k);
    EXPECT_EQ(m.MaxHitPoints, monsterTemplate(k).MaxHitPoints + 2) << "scaled for depth 6";
    EXPECT_EQ(g.Message, "(debug) spawned a " + m.Name);
    EXPECT_EQ(Distance(m.Pos(), g.Player.Pos()), 1);
  }
  EXPECT_EQ(g.turns, 100) << "costs no turn";
}

TEST_F(DebugSpawn, OffUnlessExactlyOne) {
  // The value has to be exactly 1: "11" rules out a match on the first character, and "true" a
  // looser notion of being on.
  for (const char* value : {"", "0", "true", "11"}) {
    setenv("TIRN_DEBUG", value, 1);
    GameState g = gameOn({"...", "...", "..."}, 1, 1);
    EXPECT_FALSE(g.SpawnDebugMonster()) << value;
    EXPECT_TRUE(g.CurrentLevel.Monsters.empty());
    // While switched off the call is silent, unlike the failure for lack of space, which logs a
    // message.
    EXPECT_TRUE(g.messages.empty());
  }
  // An unset variable is a different state from an empty one, so it gets its own check.
  unsetenv("TIRN_DEBUG");
  GameState g = gameOn({"...", "...", "..."}, 1, 1);
  EXPECT_FALSE(g.SpawnDebugMonster());
}

TEST_F(DebugSpawn, NoFreeTile) {
  setenv("TIRN_DEBUG", "1", 1);
  GameState g = gameOn({"###", "#.#", "###"}, 1, 1);
  EXPECT_FALSE(g.SpawnDebugMonster());
  EXPECT_TRUE(logged(g, "(debug) no free tile to spawn on"));
  // A failed spawn does not advance the cycle, so no kind is skipped when space is found later.
  EXPECT_EQ(g.debugSpawnIdx, 0);
}

}  // namespace
}  // namespace tirn
