/*
 * Moves the player between levels and checks what each stair changes. Most tests draw small
 * levels, put the one to be entered into levelCache under its depth, set the player on a stair and
 * call Descend or Ascend, then look at CurrentLevel, the cache and the log. Leaving a level stores
 * its state; entering one loads it, or generates it from the run seed when it is absent.
 * Companions, the sensing of the quest item, the guardians and the final escape build on that, and
 * a full run on generated levels closes the set.
 */
#include <gtest/gtest.h>

#include "game/core_fixture.h"
#include "game/items/items.h"
#include "game/levels/level_gen.h"
#include "game/world/stairs.h"

namespace tirn {
namespace {

using core_test::drawLevel;
using core_test::gameOn;
using core_test::logged;

// Cells are counted as (x, y) from the top left: the up stair is at (1, 1), the player at (3, 1)
// and the down stair at (8, 1).
const std::vector<std::string> kTop = {
    "############",
    "#<.@....>..#",
    "#..........#",
    "############",
};
// The up stair is at (1, 1), where a player coming down arrives; the down stair is at (7, 2).
const std::vector<std::string> kSecond = {
    "############",
    "#<.........#",
    "#......>...#",
    "############",
};

// A two-level dungeon held in the cache, player on level 1 beside the up stair. The gameplay
// generator is removed so that the flavour events stay quiet.
GameState twoLevels() {
  GameState g = gameOn(kTop, 1);
  g.rng.reset();
  // This is a copy: monsters added to CurrentLevel afterwards are not in the cached entry until
  // the game stores the level again.
  g.levelCache[1] = g.CurrentLevel;
  g.levelCache[2] = drawLevel(kSecond, 2);
  return g;
}

// Sets the coordinates directly, so no turn passes and none of the effects of a move take place.
void standOn(GameState& g, Position p) {
  g.Player.X = p.X;
  g.Player.Y = p.Y;
}

TEST(Stairs, RefusedOffTheStairs) {
  GameState g = twoLevels();
  EXPECT_FALSE(g.Descend());
  EXPECT_EQ(g.Message, "Not on stairs going down.");
  EXPECT_FALSE(g.Ascend());
  EXPECT_EQ(g.Message, "Not on stairs going up.");
  EXPECT_EQ(g.CurrentDepth(), 1);
}

TEST(Stairs, DescendArrivesOnTheUpStairWithoutATurn) {
  GameState g = twoLevels();
  standOn(g, g.CurrentLevel.StairDown);
  // The queue is emptied first, so the "stairs" cue found below must come from Descend.
  g.TakeSoundNames();
  ASSERT_TRUE(g.Descend());
  EXPECT_EQ(g.CurrentDepth(), 2);
  EXPECT_EQ(g.Player.Pos(), (Position{1, 1}));
  EXPECT_EQ(g.Message, "You descend to Test Level 2.");
  EXPECT_EQ(g.Turns(), 0);
  EXPECT_EQ(g.DeepestDepth(), 2);
  // The view was worked out anew for level 2: visible is indexed by row first, so this is cell (2,
  // 1), right beside the arrival stair.
  EXPECT_TRUE(g.visible[1][2]);
  const auto sounds = g.TakeSoundNames();
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "stairs"), sounds.end());
}

TEST(Stairs, ALevelLeftIsFoundAsItWasLeft) {
  GameState g = twoLevels();
  g.Player.Inventory->Add(std::make_shared<Item>(*findTemplate("Apple")));
  standOn(g, g.CurrentLevel.StairDown);
  ASSERT_TRUE(g.Descend());
  g.CurrentLevel.Monsters.push_back(core_test::monsterAt(MonsterRat, 2, 2));
  g.DropItem(0);  // on the up stair of level 2
  ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
  // Both values are read after the drop, because dropping may take a turn in which the rat can
  // move. From here on only stairs are used.
  const Int turnsBefore = g.Turns();
  const Position ratBefore = g.CurrentLevel.Monsters[0].Pos();

  ASSERT_TRUE(g.Ascend());
  EXPECT_EQ(g.CurrentDepth(), 1);
  EXPECT_EQ(g.Player.Pos(), g.CurrentLevel.StairDown);
  EXPECT_EQ(g.Message, "You ascend to Test Level 1.");
  ASSERT_TRUE(g.Descend());

  ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
  EXPECT_EQ(g.CurrentLevel.Items[0].Item.Name, "Apple");
  EXPECT_EQ(g.CurrentLevel.Items[0].Position, (Position{1, 1}));
  EXPECT_TRUE(g.CurrentLevel.Items[0].Item.Dropped);
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 1u);
  EXPECT_EQ(g.CurrentLevel.Monsters[0].Pos(), ratBefore);  // the stairs take no time
  EXPECT_EQ(g.Turns(), turnsBefore);
}

TEST(Stairs, AMissingLevelIsGeneratedAndStored) {
  GameState g = gameOn(kTop, 1);
  // The run seed is set by hand so that the level Descend has to generate can be generated again
  // below for comparison.
  g.runSeed = 4242;
  standOn(g, g.CurrentLevel.StairDown);
  ASSERT_TRUE(g.Descend());
  ASSERT_EQ(g.levelCache.count(2), 1u);
  // The level depends on its size, its depth and the run seed, so the same arguments must give the
  // same tiles.
  const Level expected = GenerateLevel(kMapWidth, kMapHeight, 2, 4242);
  EXPECT_EQ(g.CurrentLevel.Tiles, expected.Tiles);
  EXPECT_EQ(g.Player.Pos(), expected.StairUp);
  EXPECT_EQ(g.levelCache[1].Tiles, drawLevel(kTop).Tiles);
}

TEST(Stairs, NearbyCompanionsFollowAndFarOnesStay) {
  GameState g = twoLevels();
  standOn(g, g.CurrentLevel.StairDown);  // (8, 1)
  g.CurrentLevel.Monsters.push_back(core_test::tameCatAt(6, 2));   // 2 away
  // The rat is the closest of the three but is not tame, so it has to stay behind.
  g.CurrentLevel.Monsters.push_back(core_test::monsterAt(MonsterRat, 7, 1));
  g.CurrentLevel.Monsters.push_back(core_test::tameCatAt(4, 1));   // 4 away
  ASSERT_TRUE(g.Descend());
  EXPECT_EQ(g.Message, "Your feral cat follows you.");
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 1u);
  EXPECT_TRUE(g.CurrentLevel.Monsters[0].Tame);
  EXPECT_EQ(g.CurrentLevel.Monsters[0].Pos(), (Position{2, 1}));  // first free cell around the stair
  // The follower is moved, not copied: the level left behind no longer holds it, and the two that
  // stayed keep their order.
  ASSERT_EQ(g.levelCache[1].Monsters.size(), 2u);
  EXPECT_EQ(g.levelCache[1].Monsters[0].Kind, MonsterRat);
  EXPECT_EQ(g.levelCache[1].Monsters[1].Pos(), (Position{4, 1}));
}

TEST(Stairs, SeveralFollowersAreCountedEvenWhenOneFindsNoRoom) {
  GameState g = twoLevels();
  g.levelCache[2] = drawLevel({"#####", "#<.##", "#####"}, 2);  // room for one beside the stair
  standOn(g, g.CurrentLevel.StairDown);
  g.CurrentLevel.Monsters.push_back(core_test::tameCatAt(7, 1));
  g.CurrentLevel.Monsters.push_back(core_test::tameCatAt(9, 2));
  ASSERT_TRUE(g.Descend());
  // The message counts the companions who set out, 2, although only one fits on the new level.
  EXPECT_EQ(g.Message, "Your 2 companions follow you.");
  EXPECT_EQ(g.CurrentLevel.Monsters.size(), 1u);
}

TEST(Stairs, DeadCompanionsDoNotFollow) {
  GameState g = twoLevels();
  standOn(g, g.CurrentLevel.StairDown);
  Monster cat = core_test::tameCatAt(7, 1);
  cat.HitPoints = 0;
  g.CurrentLevel.Monsters.push_back(cat);
  // At this distance a living cat would be taken. With 0 hit points it is passed over and stays in
  // the level's list.
  EXPECT_TRUE(takeFollowers(g).empty());
  EXPECT_EQ(g.CurrentLevel.Monsters.size(), 1u);
}

TEST(Stairs, NearestFreeTileScansGrowingSquares) {
  GameState g = gameOn({
      "#######",
      "#~#...#",
      "##@...#",
      "#######",
  });
  Position p;
  ASSERT_TRUE(nearestFreeTile(g, g.Player.Pos(), &p));
  EXPECT_EQ(p, (Position{3, 1}));  // lava at (1,1) is no place for a monster
  g.CurrentLevel.Monsters.push_back(core_test::monsterAt(MonsterRat, 3, 1));
  ASSERT_TRUE(nearestFreeTile(g, g.Player.Pos(), &p));
  // The square around the player at (2, 2) is scanned row by row from its top left. The top row
  // offers only (3, 1), now held by the rat, so the next free cell is (3, 2) in the player's own
  // row.
  EXPECT_EQ(p, (Position{3, 2}));

  GameState shut = gameOn({"###", "#@#", "###"});
  // The player's own cell does not count as free, so a sealed cell gives false. Callers must check
  // the result before they use p.
  EXPECT_FALSE(nearestFreeTile(shut, shut.Player.Pos(), &p));
}

TEST(Stairs, TheQuestLevelHasNoWayDown) {
  GameState g = gameOn({"######", "#<@.*#", "######"}, 15);
  // A level drawn without '>' has kNoPosition as its down stair, and Descend then refuses as it
  // does anywhere off the stairs.
  EXPECT_EQ(g.CurrentLevel.StairDown, kNoPosition);
  EXPECT_FALSE(g.Descend());
  EXPECT_EQ(g.Message, "Not on stairs going down.");
}

TEST(Stairs, TheQuestItemIsSensedOnArrivalAndNearby) {
  GameState g = twoLevels();
  g.levelCache[2] = drawLevel({
                                  "##############",
                                  "#<...........#",
                                  "#...........*#",
                                  "##############",
                              },
                              2);
  standOn(g, g.CurrentLevel.StairDown);
  ASSERT_TRUE(g.Descend());
  ASSERT_GE(g.messages.size(), 2u);
  // The arrival line is logged before the sensing line, so the sensing line is the one left in
  // Message.
  EXPECT_EQ(g.messages[g.messages.size() - 2].Text, "You descend to Test Level 2.");
  EXPECT_EQ(g.Message, "You sense the Test Relic somewhere on this level...");

  const auto nearCount = [&] {
    // A log entry carries a repeat count, so the counts are added up; counting entries alone could
    // miss a repeated hum.
    Int n = 0;
    for (const LogEntry& e : g.messages)
      if (e.Text == "The relic hums nearby!") n += e.Count;
    return n;
  };
  for (int i = 0; i < 7; ++i) g.MovePlayer(1, 0);  // x 1 -> 8: horizontal distance 4
  EXPECT_EQ(nearCount(), 1);
  g.MovePlayer(1, 0);
  EXPECT_EQ(nearCount(), 1);  // told once while staying near
  for (int i = 0; i < 2; ++i) g.MovePlayer(-1, 0);  // x 7: distance 5, out of range
  // Leaving the range clears the flag, and that is what lets the hum be told again on the next
  // step back to x 8.
  EXPECT_FALSE(g.sensedOrbNear);
  g.MovePlayer(1, 0);
  EXPECT_EQ(nearCount(), 2);

  // A second visit announces the item again while it still lies there.
  while (g.Player.X > 1) g.MovePlayer(-1, 0);
  g.Player.Y = 1;
  ASSERT_TRUE(g.Ascend());
  ASSERT_TRUE(g.Descend());
  EXPECT_EQ(g.Message, "You sense the Test Relic somewhere on this level...");
}

TEST(Stairs, SurfaceStairNeedsTheQuestItem) {
  GameState g = twoLevels();
  standOn(g, g.CurrentLevel.StairUp);
  const std::size_t logSize = g.messages.size();
  EXPECT_FALSE(g.Ascend());
  EXPECT_EQ(g.Message, "Already at the surface!");
  // The refusal adds exactly one log entry and changes nothing about victory.
  EXPECT_EQ(g.messages.size(), logSize + 1);
  EXPECT_FALSE(g.IsVictory());

  // Carrying the quest item is all that changes here: the same stair on the same level now leads
  // out.
  g.Player.HasOrb = true;
  EXPECT_TRUE(g.Ascend());
  EXPECT_TRUE(g.IsVictory());
  EXPECT_EQ(g.Message, "You escape bearing the Test Relic.");
}

// A roomy level, so that the guardians have somewhere to stand.
std::vector<std::string> openLevel(bool withDown) {
  // The level is 30 columns by 10 rows, with the up stair at (1, 1) and the optional down stair at
  // (27, 8).
  std::vector<std::string> rows(10, "#" + std::string(28, '.') + "#");
  rows.front() = rows.back() = std::string(30, '#');
  rows[1][1] = '<';
  if (withDown) rows[8][27] = '>';
  return rows;
}

TEST(Stairs, EscapeGuardiansMusterOncePerLevel) {
  GameState g = gameOn(openLevel(false), 2, 7);
  // The guardians still appear without the gameplay generator, so their placement does not draw
  // from it.
  g.rng.reset();
  g.levelCache[1] = drawLevel(openLevel(true), 1);
  g.Player.HasOrb = true;
  standOn(g, g.CurrentLevel.StairUp);

  ASSERT_TRUE(g.Ascend());
  EXPECT_EQ(g.Message, "The dungeon stirs -- its guardians close in!");
  EXPECT_TRUE(g.CurrentLevel.Restocked);
  // The cached copy gets the flag and the guardians on arrival, without waiting for the player to
  // leave the level.
  EXPECT_TRUE(g.levelCache[1].Restocked);
  const std::size_t guardians = g.CurrentLevel.Monsters.size();
  EXPECT_GE(guardians, 1u);
  EXPECT_EQ(g.levelCache[1].Monsters.size(), guardians);
  for (const Monster& m : g.CurrentLevel.Monsters) {
    // No guardian may stand next to the player on arrival, so the nearest is at least two cells
    // away.
    EXPECT_GT(Distance(m.Pos(), g.Player.Pos()), 1);
    EXPECT_NE(m.Pos(), g.CurrentLevel.StairUp);
    EXPECT_TRUE(isItemFloor(g.CurrentLevel.At(m.X, m.Y)));
  }

  ASSERT_TRUE(g.Descend());
  ASSERT_TRUE(g.Ascend());
  EXPECT_EQ(g.CurrentLevel.Monsters.size(), guardians);
  Int stirs = 0;
  for (const LogEntry& e : g.messages)
    if (e.Text == "The dungeon stirs -- its guardians close in!") stirs += e.Count;
  // One message for three stairs: neither the way down to level 2 nor the second climb musters
  // guardians again.
  EXPECT_EQ(stirs, 1);
}

TEST(Stairs, RestockIsFixedByItsSeedAndScaledForThreeLevelsDeeper) {
  const auto restocked = [](std::uint64_t tick) {
    GameState g = gameOn(openLevel(true), 5, 11);
    g.rngTick = tick;
    restockForEscape(g, g.CurrentLevel);
    return g.CurrentLevel.Monsters;
  };
  // Two games built separately with the same seed and tick must get the same guardians in the same
  // order.
  const auto a = restocked(0), b = restocked(0);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Pos(), b[i].Pos());
    EXPECT_EQ(a[i].Kind, b[i].Kind);
    EXPECT_EQ(a[i].Brave, b[i].Brave);
    // The expected values are worked out again from the plain template, scaled for depth 5 + 3 =
    // 8.
    Monster scaled = monsterTemplate(a[i].Kind);
    scaleMonsterForDepth(scaled, 8);
    EXPECT_EQ(a[i].MaxHitPoints, scaled.MaxHitPoints);
    EXPECT_EQ(a[i].XPValue, scaled.XPValue);
  }
  // A cramped level with no room is still marked, so it is never tried again.
  GameState tight = gameOn({"#####", "#<@>#", "#####"}, 3);
  restockForEscape(tight, tight.CurrentLevel);
  EXPECT_TRUE(tight.CurrentLevel.Restocked);
  EXPECT_TRUE(tight.CurrentLevel.Monsters.empty());
}

// A whole run with the real levels of one seed: down every stair to the deepest level, onto
// the quest item, and back up every stair and out of the dungeon.
TEST(FullRun, DownToTheQuestItemAndBackOutToVictory) {
  GameState g = NewGameStateWithSeed(20260101);
  // The walk itself is what is under test, not the fights on the way.
  g.Player.MaxHitPoints = g.Player.HitPoints = 100000;

  // The walk ends at the first level without a down stair; that this is level 15 is checked only
  // afterwards.
  while (g.CurrentLevel.StairDown != kNoPosition) {
    const Int depth = g.CurrentDepth();
    standOn(g, g.CurrentLevel.StairDown);
    ASSERT_TRUE(g.Descend()) << "depth " << depth;
    ASSERT_EQ(g.CurrentDepth(), depth + 1);
    ASSERT_EQ(g.Player.Pos(), g.CurrentLevel.StairUp);
  }
  ASSERT_EQ(g.CurrentDepth(), 15);
  ASSERT_TRUE(g.CurrentLevel.HasOrb);
  EXPECT_EQ(g.Message, g.Quest.SenseFar);

  // Step onto the quest item from a free neighbouring cell.
  Position orb = kNoPosition;
  // The break below leaves only the inner loop, so the row loop needs its own check that the item
  // has been found.
  for (Int y = 0; y < g.CurrentLevel.Height() && orb == kNoPosition; ++y)
    for (Int x = 0; x < g.CurrentLevel.Width(); ++x)
      if (g.CurrentLevel.At(x, y) == ORB) {
        orb = {x, y};
        break;
      }
  ASSERT_NE(orb, kNoPosition);
  const auto monsterOn = [&](Position p) {
    for (const Monster& m : g.CurrentLevel.Monsters)
      if (m.Pos() == p) return true;
    return false;
  };
  bool stepped = false;
  for (const Position d : kNeighbourOrder) {
    // d is the step to be taken, so the starting cell lies one step back: for an item at (10, 5)
    // and d = (1, 0) it is (9, 5).
    const Position from{orb.X - d.X, orb.Y - d.Y};
    if (!g.CurrentLevel.InBounds(from.X, from.Y) || !IsWalkable(g.CurrentLevel.At(from.X, from.Y)) ||
        g.CurrentLevel.At(from.X, from.Y) == LAVA || monsterOn(from))
      continue;
    standOn(g, from);
    ASSERT_TRUE(g.MovePlayer(d.X, d.Y));
    stepped = true;
    break;
  }
  ASSERT_TRUE(stepped);
  ASSERT_TRUE(g.Player.HasOrb);
  EXPECT_TRUE(logged(g, g.Quest.Pickup));
  // Taking the item turns its cell into plain floor, so it cannot be taken a second time.
  EXPECT_EQ(g.CurrentLevel.At(orb.X, orb.Y), FLOOR);

  while (g.CurrentDepth() > 1) {
    const Int depth = g.CurrentDepth();
    standOn(g, g.CurrentLevel.StairUp);
    ASSERT_TRUE(g.Ascend()) << "depth " << depth;
    ASSERT_EQ(g.CurrentDepth(), depth - 1);
    EXPECT_TRUE(g.CurrentLevel.Restocked);
    EXPECT_EQ(g.Message, "The dungeon stirs -- its guardians close in!");
  }
  standOn(g, g.CurrentLevel.StairUp);
  ASSERT_TRUE(g.Ascend());
  EXPECT_TRUE(g.IsVictory());
  // Victory and game over are separate states, and escaping sets only the first.
  EXPECT_FALSE(g.IsGameOver());
  EXPECT_EQ(g.Message, g.Quest.Victory);
  EXPECT_EQ(g.DeepestDepth(), 15);
  // Still fifteen entries: the climb used the levels stored on the way down and added none.
  EXPECT_EQ(g.levelCache.size(), 15u);
  // Every level climbed into was restocked; the deepest one is only ever left.
  for (const auto& [depth, level] : g.levelCache) EXPECT_EQ(level.Restocked, depth < 15) << depth;
}

}  // namespace
}  // namespace tirn
