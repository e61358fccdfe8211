/*
 * Checks the rules that act on the player when a turn ends, namely hunger, starvation, lava,
 * regeneration and the turn counter, along with damage, healing, experience, meals and the arrival
 * of wandering monsters. Most tests remove the generator so that nothing is left to chance, set a
 * few fields and count the effect. Those that depend on a roll search for a seed whose first roll
 * falls on the wanted side. The fixture's player starts with 10 of 10 hit points.
 */
#include <gtest/gtest.h>

#include "game/core_fixture.h"
#include "game/world/turn_cycle.h"

namespace tirn {
namespace {

using core_test::gameOn;
using core_test::logged;

const std::vector<std::string> kRoom = {
    "#######",
    "#.....#",
    "#..@..#",
    "#.....#",
    "#######",
};

// A quiet game: no generator, so no wandering monster can arrive and the turn is only the
// player's own rules.
GameState quietGame(const std::vector<std::string>& rows = kRoom) {
  GameState g = gameOn(rows);
  g.rng.reset();
  return g;
}

TEST(TurnCycle, HungerLabels) {
  // The pairs sit on both sides of each border: 0 and 1, 99 and 100, 299 and 300, 799 and 800.
  const struct {
    Int hunger;
    const char* label;
  } cases[] = {{-5, "Fainting"}, {0, "Fainting"}, {1, "Starving"}, {99, "Starving"}, {100, "Hungry"},
               {299, "Hungry"},  {300, "Fed"},     {799, "Fed"},     {800, "Satiated"}, {1000, "Satiated"}};
  for (const auto& c : cases) {
    GameState g = quietGame();
    g.Player.Hunger = c.hunger;
    EXPECT_EQ(g.HungerStatus(), c.label) << c.hunger;
  }
}

TEST(TurnCycle, HungerTickAtTheBandBoundaries) {
  // A warning comes only on the turn that crosses into a worse band: 300 drops to 299 and warns,
  // while 301 drops to 300 and stays Fed.
  const struct {
    Int before;
    const char* message;  // nullptr: nothing logged
    Int hpLost;
  } cases[] = {
      {301, nullptr, 0},
      {300, "You are getting hungry.", 0},
      {100, "You are starving! Find food.", 0},
      {800, nullptr, 0},  // Satiated to Fed is no worse worth telling
      {1, nullptr, 1},    // reaching 0 costs a hit point and says nothing of hunger
      {0, nullptr, 1},
  };
  for (const auto& c : cases) {
    GameState g = quietGame();
    g.Player.Hunger = c.before;
    g.endTurn();
    // Hunger is lowered before starvation is checked and never goes below 0, so a player who
    // starts the turn at 1 already loses a hit point.
    EXPECT_EQ(g.Player.Hunger, std::max<Int>(c.before - 1, 0)) << c.before;
    EXPECT_EQ(g.Player.HitPoints, 10 - c.hpLost) << c.before;
    if (c.message) {
      EXPECT_EQ(g.messages.size(), 1u) << c.before;
      EXPECT_TRUE(logged(g, c.message)) << c.before;
    } else {
      EXPECT_TRUE(g.messages.empty()) << c.before << ": " << g.Message;
    }
  }
}

TEST(TurnCycle, StarvationComesBeforeTheLava) {
  const std::vector<std::string> lava = {"#####", "#.~.#", "#####"};
  GameState g = quietGame(lava);
  g.Player.X = 2;
  g.Player.Y = 1;
  g.Player.Hunger = 0;
  g.endTurn();
  EXPECT_EQ(g.Player.HitPoints, 1);  // 1 to hunger, then 8 to the lava
  EXPECT_TRUE(logged(g, "The lava sears you!"));

  // The log is cleared so that the lava line of the first turn cannot satisfy the check on the
  // second.
  g.messages.clear();
  g.endTurn();
  EXPECT_TRUE(g.Player.Dead);
  // Hunger takes the last hit point and the turn's harm ends there. If the lava came first, it
  // would be the cause of death.
  EXPECT_EQ(g.DeathCause(), "starvation");
  EXPECT_EQ(g.Player.HitPoints, 0);
  EXPECT_FALSE(logged(g, "The lava sears you!"));
  EXPECT_TRUE(logged(g, "You die from starvation."));
}

TEST(TurnCycle, CounterAndDeepestDepthAdvance) {
  GameState g = quietGame();
  g.CurrentLevel.Depth = 4;
  g.deepestDepth = 2;
  g.endTurn();
  EXPECT_EQ(g.Turns(), 1);
  EXPECT_EQ(g.deepestDepth, 4);
  // The record is a maximum: being on level 3 again leaves it at 4.
  g.CurrentLevel.Depth = 3;
  g.endTurn();
  EXPECT_EQ(g.deepestDepth, 4);
}

TEST(TurnCycle, FedWoundedPlayerRegainsAHitPointEveryEightTurns) {
  GameState g = quietGame();
  g.Player.HitPoints = 9;
  g.Player.Hunger = 500;
  // Seven turns only raise the counter; the eighth pays out one hit point and sets it back to 0.
  // Hunger falls from 500 to 492 meanwhile, so the player stays Fed throughout.
  for (int i = 0; i < 7; ++i) g.endTurn();
  EXPECT_EQ(g.Player.HitPoints, 9);
  g.endTurn();
  EXPECT_EQ(g.Player.HitPoints, 10);
  EXPECT_EQ(g.Player.regenCounter, 0);
}

TEST(TurnCycle, FaintingPlayerDoesNotRegenerateButKeepsHisCount) {
  GameState g = quietGame();
  g.Player.HitPoints = 5;
  g.Player.Hunger = 1;
  g.Player.regenCounter = 4;
  // tickRegen is called on its own, so hunger does not fall and starvation does no damage between
  // the steps.
  tickRegen(g);
  EXPECT_EQ(g.Player.regenCounter, 5);
  g.Player.Hunger = 0;
  tickRegen(g);
  EXPECT_EQ(g.Player.regenCounter, 5);
  EXPECT_EQ(g.Player.HitPoints, 5);
  // Full health clears the count even though hunger is still 0, so a later wound has to wait the
  // full eight turns.
  g.Player.HitPoints = 10;
  tickRegen(g);
  EXPECT_EQ(g.Player.regenCounter, 0);
}

TEST(TurnCycle, HurtPlayerSetsDeathOnce) {
  GameState g = quietGame();
  g.hurtPlayer(4, "molten lava");
  EXPECT_EQ(g.Player.HitPoints, 6);
  EXPECT_FALSE(g.IsGameOver());
  // 6 - 9 would be -3, but hit points stop at 0.
  g.hurtPlayer(9, "the poison");
  EXPECT_TRUE(g.IsGameOver());
  EXPECT_EQ(g.Player.HitPoints, 0);
  EXPECT_EQ(g.DeathCause(), "the poison");
  EXPECT_EQ(g.Message, "You die from the poison.");
  // A body already dead is not killed again: the cause stays the first one.
  g.hurtPlayer(1, "starvation");
  EXPECT_EQ(g.DeathCause(), "the poison");
  EXPECT_FALSE(logged(g, "You die from starvation."));
}

TEST(TurnCycle, HealingStopsAtTheMaximum) {
  GameState g = quietGame();
  g.Player.HitPoints = 3;
  g.healPlayer(4);
  EXPECT_EQ(g.Player.HitPoints, 7);
  g.healPlayer(40);
  EXPECT_EQ(g.Player.HitPoints, 10);
}

TEST(TurnCycle, ExperienceLevels) {
  // The values are totals, not steps, and fit 10 * n * (n - 1): 10 * 3 * 2 = 60 and 10 * 10 * 9 =
  // 900.
  EXPECT_EQ(xpForLevel(1), 0);
  EXPECT_EQ(xpForLevel(2), 20);
  EXPECT_EQ(xpForLevel(3), 60);
  EXPECT_EQ(xpForLevel(10), 900);

  GameState g = quietGame();
  g.gainXP(60);  // two rises at once
  EXPECT_EQ(g.Player.Level, 3);
  EXPECT_EQ(g.Player.MaxHitPoints, 20);
  EXPECT_EQ(g.Player.HitPoints, 20);  // 10 -> 15 (heal 5 + 5), then 15 -> 20 (capped)
  EXPECT_EQ(g.Player.BaseToHit, 1);   // only the rise from the odd level 1
  EXPECT_EQ(g.Player.BaseAC, 5);      // level 3 is a multiple of 3
  EXPECT_TRUE(logged(g, "Welcome to level 2! You feel stronger."));
  EXPECT_TRUE(logged(g, "Welcome to level 3! You feel stronger."));

  GameState h = quietGame();
  h.gainXP(0);
  // Zero and negative amounts are ignored, so experience never falls. The 19 points below are one
  // short of level 2.
  h.gainXP(-5);
  EXPECT_EQ(h.Player.Experience, 0);
  h.gainXP(19);
  EXPECT_EQ(h.Player.Level, 1);
  h.gainXP(1);
  EXPECT_EQ(h.Player.Level, 2);
}

TEST(TurnCycle, LevelUpHealsAThirdAndFive) {
  GameState g = quietGame();
  g.Player.HitPoints = 2;
  g.levelUp();
  EXPECT_EQ(g.Player.MaxHitPoints, 15);
  // The maximum rises first, so the share is taken from 15: 15 * 35 / 100 is 5 in whole numbers,
  // and 2 + 5 + 5 = 12 stays under the new maximum.
  EXPECT_EQ(g.Player.HitPoints, 2 + 15 * 35 / 100 + 5);
}

TEST(TurnCycle, LevelFiftyIsTheLast) {
  GameState g = quietGame();
  // By the formula above, level 51 would need 25500 points, so it is the cap and not the amount
  // that stops the rise.
  g.gainXP(100000000);
  EXPECT_EQ(g.Player.Level, 50);
  g.gainXP(100000000);
  EXPECT_EQ(g.Player.Level, 50);
}

TEST(TurnCycle, EatingClampsAndSatisfiesOnce) {
  GameState g = quietGame();
  Item ration;
  ration.Kind = ItemFood;
  ration.Name = "Food Ration";
  ration.Nutrition = 800;
  EXPECT_EQ(g.eatFood(ration), "You eat the Food Ration. You feel satisfied.");
  // The player starts at 650, and 650 + 800 = 1450 is cut to 1000. The second ration then adds
  // nothing, and its line leaves out the satisfied part.
  EXPECT_EQ(g.Player.Hunger, 1000);
  EXPECT_EQ(g.eatFood(ration), "You eat the Food Ration.");
}

TEST(TurnCycle, AMealMayRestoreAWoundedEater) {
  Item apple;
  apple.Kind = ItemFood;
  apple.Name = "Apple";
  apple.Nutrition = 300;
  for (const bool restores : {true, false}) {
    // A first roll below 40 brings the healing, so one seed is sought for each side and both
    // outcomes are certain.
    const std::uint64_t seed = core_test::seedWhoseFirstRoll([&](Int r) { return (r < 40) == restores; });
    GameState g = gameOn(kRoom, 1, seed);
    g.Player.HitPoints = 5;
    const std::string msg = g.eatFood(apple);
    EXPECT_EQ(msg.find("The meal restores you a little.") != std::string::npos, restores) << msg;
    EXPECT_EQ(g.Player.HitPoints > 5, restores);
    // The meal gives back 1 to 4 hit points, so 5 becomes at most 9.
    EXPECT_LE(g.Player.HitPoints, 9);
    EXPECT_EQ(g.Player.Hunger, 950);
  }
}

TEST(TurnCycle, WanderingMonstersArriveOutOfSight) {
  GameState g = gameOn(kRoom);
  for (auto& row : g.visible) std::fill(row.begin(), row.end(), true);
  // Rows come first in visible, so [3][5] is the cell (5, 3), the only one out of sight. The
  // choice is random, hence the twenty tries.
  g.visible[3][5] = false;
  for (int i = 0; i < 20; ++i) {
    Position p;
    ASSERT_TRUE(freeWanderTile(g, &p));
    EXPECT_EQ(p, (Position{5, 3}));
  }
  // With every free cell in view, any free cell serves; never the player's or a monster's.
  g.visible[3][5] = true;
  g.CurrentLevel.Monsters.push_back(core_test::monsterAt(MonsterRat, 1, 1));
  for (int i = 0; i < 50; ++i) {
    Position p;
    ASSERT_TRUE(freeWanderTile(g, &p));
    EXPECT_NE(p, g.Player.Pos());
    EXPECT_NE(p, (Position{1, 1}));
    EXPECT_TRUE(IsWalkable(g.CurrentLevel.At(p.X, p.Y)));
  }
}

TEST(TurnCycle, WanderingSpawnDrawsOnlyBelowTheCap) {
  GameState g = gameOn(kRoom);
  // Eight rats fill the cap. x runs from 1 to 5 and starts over, so the last three share cells
  // with others; only their number matters here.
  for (Int i = 0; i < 8; ++i) g.CurrentLevel.Monsters.push_back(core_test::monsterAt(MonsterRat, 1 + i % 5, 1));
  // The generator is copied by value, so if the call drew nothing, both copies must give the same
  // next number.
  const RandGen before = *g.rng;
  tickWanderingSpawn(g);
  RandGen after = *g.rng;
  RandGen expected = before;
  EXPECT_EQ(after.Uint64(), expected.Uint64());  // nothing was drawn
  EXPECT_EQ(g.CurrentLevel.Monsters.size(), 8u);

  // Below the cap, a 2 in 100 roll brings one fresh monster of the depth's kinds.
  const std::uint64_t seed = core_test::seedWhoseFirstRoll([](Int r) { return r < 2; });
  GameState h = gameOn(kRoom, 1, seed);
  tickWanderingSpawn(h);
  ASSERT_EQ(h.CurrentLevel.Monsters.size(), 1u);
  const Monster& m = h.CurrentLevel.Monsters[0];
  EXPECT_EQ(m.HitPoints, monsterTemplate(m.Kind).HitPoints);  // no depth scaling
  EXPECT_NE(m.Pos(), h.Player.Pos());
}

}  // namespace
}  // namespace tirn
