// The monster phase: energy, morale, doors, chasing, fleeing and the removal of the dead.
#include <gtest/gtest.h>

#include "game/creatures/monster_turns.h"
#include "game/creatures/monsters.h"
#include "game/monster_fixture.h"

namespace tirn {
namespace {

using testing::addMonster;
using testing::gameOn;

// Runs the monster phase on small drawn rooms and checks the movement and search helpers it relies
// on. Each phase gives a monster its speed as energy and spends 12 per action, so tests set speed
// 12 for exactly one action and a large negative energy for none. Attacks on the player are
// counted through lastAttacks, and a to-hit bonus of -100 or 100 settles a blow without choosing a
// seed. The dead leave the list only at the end of a phase, and later indexes then shift down.
const std::vector<std::string> kRoom = {
    "#########",
    "#.......#",
    "#.......#",
    "#.......#",
    "#.......#",
    "#########",
};

// Actions per phase of a monster standing next to the player: each action is one swing.
std::vector<size_t> swingsPerPhase(Monster m, int phases) {
  GameState g = gameOn(kRoom, 4, 2);
  m.X = 5;
  m.Y = 2;
  m.ToHitBonus = -100;  // always misses, so nothing else changes between phases
  g.CurrentLevel.Monsters.push_back(m);
  std::vector<size_t> out;
  for (int i = 0; i < phases; ++i) {
    // Emptied before each phase so that the size read afterwards covers that phase alone.
    g.lastAttacks.clear();
    g.advanceMonsters();
    out.push_back(g.lastAttacks.size());
  }
  return out;
}

TEST(MonsterEnergy, SpeedDecidesActionsPerTurn) {
  struct Case {
    const char* what;
    Int speed;
    std::vector<size_t> swings;
  };
  // Unspent energy carries over. Speed 16 leaves 4, then 8, then reaches 24 and acts twice, ending
  // at 0. Speed 8 first has too little, then 16 buys one action and leaves 4, and 12 buys the
  // next.
  const Case cases[] = {
      {"speed 16", 16, {1, 1, 2, 1, 1, 2}},
      {"speed 12", 12, {1, 1, 1}},
      {"speed 8", 8, {0, 1, 1, 0, 1, 1}},
      {"speed 0 counts as 12", 0, {1, 1, 1}},
      {"negative speed counts as 12", -4, {1, 1}},
  };
  for (const Case& c : cases) {
    Monster m = monsterTemplate(MonsterOrc);
    m.Speed = c.speed;
    EXPECT_EQ(swingsPerPhase(m, static_cast<int>(c.swings.size())), c.swings) << c.what;
  }
}

TEST(MonsterEnergy, BlindedAndPeacefulSpendTheirEnergyIdle) {
  for (bool blinded : {true, false}) {
    GameState g = gameOn(kRoom, 4, 2);
    Int i = addMonster(g, MonsterBat, 5, 2);
    Monster& m = g.CurrentLevel.Monsters[i];
    // The bat's speed of 16 brings this to 36, enough for three actions, all of which pass idle.
    m.energy = 20;
    if (blinded) m.Blinded = 2;
    else m.Peaceful = true;
    g.advanceMonsters();
    const Monster& after = g.CurrentLevel.Monsters[0];
    EXPECT_TRUE(g.lastAttacks.empty());
    EXPECT_EQ(after.energy, 0) << "36 energy spends down to 0";
    if (blinded) {
      // Blindness drops by one per phase and not per action, since three actions were spent here.
      EXPECT_EQ(after.Blinded, 1);
    }
    EXPECT_EQ(after.Pos(), (Position{5, 2}));
  }
}

TEST(MonsterEnergy, RageCountsDownOncePerPhase) {
  GameState g = gameOn(kRoom, 1, 1);
  Int i = addMonster(g, MonsterOrc, 7, 4);
  g.CurrentLevel.Monsters[i].EnragedTurns = 3;
  // The second 0 shows that the counter stops there and does not go negative.
  for (Int left : {2, 1, 0, 0}) {
    g.advanceMonsters();
    EXPECT_EQ(g.CurrentLevel.Monsters[0].EnragedTurns, left);
  }
}

TEST(MonsterMorale, FleesAtOrBelowItsThreshold) {
  struct Case {
    const char* what;
    MonsterKind kind;
    Int hp, maxHp;
    bool brave, guardian;
    bool flees;
  };
  // Hit points are compared as a share of the maximum: 5 of 20 is exactly 0.25 and flees, 6 of 20
  // is 0.3 and does not. The shopkeeper at 1 of 60 is far below its 0.3 and still holds, so it is
  // exempt whatever the threshold says.
  const Case cases[] = {
      {"orc at exactly 0.25", MonsterOrc, 5, 20, false, false, true},
      {"orc above 0.25", MonsterOrc, 6, 20, false, false, false},
      {"ogre never", MonsterOgre, 1, 18, false, false, false},
      {"brave orc", MonsterOrc, 1, 20, true, false, false},
      {"guardian", MonsterStoneGolem, 1, 60, false, true, false},
      {"shopkeeper", MonsterShopkeeper, 1, 60, false, false, false},
      {"slime without a species entry flees at 0.3", MonsterGreenSlime, 3, 10, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameState g = gameOn(kRoom, 2, 2);
    Int i = addMonster(g, c.kind, 5, 2);
    Monster& m = g.CurrentLevel.Monsters[i];
    m.HitPoints = c.hp;
    m.MaxHitPoints = c.maxHp;
    m.Brave = c.brave;
    m.Guardian = c.guardian;
    // A peaceful shopkeeper would idle, and the test could not tell standing firm from doing
    // nothing.
    m.Peaceful = false;
    // The ogre, golem and slime have speed 8 and would not act in the first phase.
    m.Speed = 12;
    ASSERT_TRUE(monsterSeesPlayer(g, i));
    g.advanceMonsters();
    const Monster& after = g.CurrentLevel.Monsters[0];
    EXPECT_EQ(after.Fleeing, c.flees);
    if (c.flees) {
      // Everyone starts 3 cells from the player, so a single step either way settles the
      // direction.
      EXPECT_GT(Distance(after.Pos(), g.Player.Pos()), 3) << "ran away";
    } else {
      EXPECT_LT(Distance(after.Pos(), g.Player.Pos()), 3) << "closed in";
    }
  }
}

TEST(MonsterMorale, LosingSightOfThePlayerEndsTheFlight) {
  GameState g = gameOn({"##########", "#...#....#", "#...#....#", "##########"}, 1, 1);
  Int i = addMonster(g, MonsterOrc, 7, 2);
  g.CurrentLevel.Monsters[i].Fleeing = true;
  ASSERT_FALSE(monsterSeesPlayer(g, i));
  g.advanceMonsters();
  EXPECT_FALSE(g.CurrentLevel.Monsters[0].Fleeing);
}

TEST(MonsterFlight, CorneredMonsterCowersOrFights) {
  // The monster sits in a dead end right next to the player: there is nowhere farther to go.
  for (bool cowed : {true, false}) {
    GameState g = gameOn({"#####", "#..##", "#####"}, 1, 1);
    Int i = addMonster(g, MonsterOrc, 2, 1);
    Monster& m = g.CurrentLevel.Monsters[i];
    m.Fleeing = true;
    // Cowed decides what a cornered monster does: with it the turn passes without a blow and the
    // flag is used up, without it the monster turns and attacks.
    m.Cowed = cowed;
    m.ToHitBonus = -100;
    g.advanceMonsters();
    EXPECT_EQ(g.CurrentLevel.Monsters[0].Cowed, false);
    EXPECT_EQ(g.lastAttacks.size(), cowed ? 0u : 1u);
  }
}

TEST(MonsterChase, OpensADoorOnTheDiagonalAndStaysPut) {
  // The orc sees the player along the open top row, but its first choice is the diagonal (2,2),
  // where the closed door is.
  GameState g = gameOn({"#######", "#.....#", "#.+...#", "#.....#", "#######"}, 4, 2);
  Int i = addMonster(g, MonsterOrc, 1, 1);
  ASSERT_TRUE(monsterSeesPlayer(g, i));
  g.advanceMonsters();
  // Opening the door takes the whole action, so the orc enters the doorway only in the following
  // phase.
  EXPECT_EQ(g.CurrentLevel.At(2, 2), DOOR_OPEN);
  EXPECT_EQ(g.CurrentLevel.Monsters[0].Pos(), (Position{1, 1}));
  g.advanceMonsters();
  EXPECT_EQ(g.CurrentLevel.Monsters[0].Pos(), (Position{2, 2})) << "walks through next turn";
}

TEST(MonsterChase, TakesTheNextStepWhenTheBestIsBlocked) {
  GameState g = gameOn(kRoom, 5, 3);
  Int i = addMonster(g, MonsterOrc, 2, 2);
  addMonster(g, MonsterRat, 3, 3);  // on the diagonal step
  g.CurrentLevel.Monsters[1].Speed = 1;  // too slow to move in one phase
  g.CurrentLevel.Monsters[1].energy = -100;
  g.advanceMonsters();
  // From (2,2) to (5,3) the steps are tried as (3,3), (3,2), (2,3). The rat holds the first, so
  // the orc takes the second, along the longer axis.
  EXPECT_EQ(g.CurrentLevel.Monsters[i].Pos(), (Position{3, 2}));
}

TEST(MonsterPhase, TheDeadNeverActAndAreReapedAtTheEnd) {
  GameState g = gameOn(kRoom, 4, 2);
  addMonster(g, MonsterOrc, 1, 4);
  // Placed beside the player, where a living troll could swing, and between two others, so that
  // its removal has to close a gap.
  Int dead = addMonster(g, MonsterTroll, 5, 2);
  addMonster(g, MonsterRat, 7, 4);
  g.CurrentLevel.Monsters[dead].HitPoints = 0;
  g.advanceMonsters();
  EXPECT_TRUE(g.lastAttacks.empty()) << "the dead troll swung";
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 2u);
  // The survivors keep their order, but the rat moves from index 2 to 1; indexes taken before a
  // phase may no longer fit after it.
  EXPECT_EQ(g.CurrentLevel.Monsters[0].Kind, MonsterOrc);
  EXPECT_EQ(g.CurrentLevel.Monsters[1].Kind, MonsterRat);
}

TEST(MonsterPhase, PlayerDeathStopsThePhase) {
  // The killer first: the monsters after it do not act and the reaping waits.
  {
    GameState g = gameOn(kRoom, 4, 2);
    g.Player.HitPoints = 1;
    Int killer = addMonster(g, MonsterTroll, 5, 2);
    g.CurrentLevel.Monsters[killer].ToHitBonus = 100;
    // At its own speed of 8 the troll would not act in this first phase.
    g.CurrentLevel.Monsters[killer].Speed = 12;
    Int dead = addMonster(g, MonsterRat, 1, 4);
    g.CurrentLevel.Monsters[dead].HitPoints = 0;
    // This orc is next to the player as well, so a second entry in lastAttacks would mean the
    // phase went on after the death.
    addMonster(g, MonsterOrc, 3, 2);
    g.advanceMonsters();
    EXPECT_TRUE(g.Player.Dead);
    EXPECT_EQ(g.deathCause, "a troll");
    EXPECT_EQ(g.lastAttacks.size(), 1u);
    // The dead rat is still listed, because the phase ended before its removal step.
    EXPECT_EQ(g.CurrentLevel.Monsters.size(), 3u);
  }
  // The killer last: the phase still ends with the reaping.
  {
    GameState g = gameOn(kRoom, 4, 2);
    g.Player.HitPoints = 1;
    Int dead = addMonster(g, MonsterRat, 1, 4);
    g.CurrentLevel.Monsters[dead].HitPoints = 0;
    Int killer = addMonster(g, MonsterOrc, 5, 2);
    g.CurrentLevel.Monsters[killer].ToHitBonus = 100;
    g.advanceMonsters();
    EXPECT_TRUE(g.Player.Dead);
    EXPECT_EQ(g.deathCause, "an orc");
    // Death is noticed when the next monster's turn comes up. With no one left after the killer,
    // the loop finishes and the dead rat is removed.
    ASSERT_EQ(g.CurrentLevel.Monsters.size(), 1u);
    EXPECT_EQ(g.CurrentLevel.Monsters[0].Kind, MonsterOrc);
  }
}

TEST(MonsterPhase, NothingWithoutAGeneratorOrRows) {
  GameState g = gameOn(kRoom, 4, 2);
  addMonster(g, MonsterOrc, 5, 2);
  g.CurrentLevel.Monsters[0].HitPoints = 0;
  // Without a generator the whole phase is skipped: no energy is handed out and even the dead orc
  // stays in the list.
  g.rng.reset();
  g.advanceMonsters();
  EXPECT_EQ(g.CurrentLevel.Monsters.size(), 1u);
  EXPECT_EQ(g.CurrentLevel.Monsters[0].energy, 0);
}

TEST(ChaseSteps, DiagonalFirstThenTheLongerAxis) {
  struct Case {
    Position src, dst;
    std::vector<Position> steps;
  };
  // From (5,5) to (8,6) x is the longer axis, so (6,5) follows the diagonal; to (6,8) it is y.
  // Equal distances try x first. A straight line offers one step, and standing on the goal offers
  // none.
  const Case cases[] = {
      {{5, 5}, {8, 6}, {{6, 6}, {6, 5}, {5, 6}}},
      {{5, 5}, {6, 8}, {{6, 6}, {5, 6}, {6, 5}}},
      {{5, 5}, {3, 3}, {{4, 4}, {4, 5}, {5, 4}}},
      {{5, 5}, {5, 1}, {{5, 4}}},
      {{5, 5}, {9, 5}, {{6, 5}}},
      {{5, 5}, {5, 5}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(chaseSteps(c.src, c.dst), c.steps);
}

TEST(CanMonsterEnter, TilesOccupantsAndBounds) {
  // The player stands at (4,1), which is why that floor cell is refused below.
  GameState g = gameOn({"#+/~.", "....."}, 4, 1);
  g.CurrentLevel.Tiles[1][0].Type = RUBBLE;
  g.CurrentLevel.Tiles[1][1].Type = 20;
  addMonster(g, MonsterRat, 2, 1);
  struct Case {
    Position p;
    bool ok;
  };
  const Case cases[] = {
      {{0, 0}, false},  // wall
      {{1, 0}, false},  // closed door
      {{2, 0}, true},   // open door
      {{3, 0}, false},  // lava
      {{4, 0}, true},   // floor
      {{0, 1}, true},   // rubble
      {{1, 1}, false},  // undefined tile code
      {{2, 1}, false},  // a monster
      {{4, 1}, false},  // the player
      {{5, 0}, false},  {{-1, 0}, false}, {{0, 2}, false}, {{0, -1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(canMonsterEnter(g, c.p), c.ok) << c.p.X << "," << c.p.Y;
}

TEST(PathSearch, StepAlongPathGoesAroundWalls) {
  GameState g = gameOn({"#######", "#.....#", "#.#.#.#", "#.#.#.#", "#######"}, 5, 3);
  Position step;
  // The goal is two cells away in a straight line, but the wall forces a route over the top row:
  // (1,2), (2,1), (3,2), (3,3). Those four moves are also why a limit of 3 fails below.
  ASSERT_TRUE(stepAlongPathTo(g, {1, 3}, {3, 3}, kFlightSearchDepth, &step));
  EXPECT_EQ(step, (Position{1, 2}));
  // The search reaches only maxSteps around the goal.
  EXPECT_FALSE(stepAlongPathTo(g, {1, 3}, {3, 3}, 3, &step));
}

TEST(PathSearch, FleeStepHeadsForTheFarthestReachableCell) {
  GameState g = gameOn({"############", "#..........#", "############"}, 1, 1);
  Position step;
  // Fleeing follows a path to a far cell instead of just picking a neighbour, so the answer is the
  // first step toward the corridor's far end.
  ASSERT_TRUE(fleeStep(g, {2, 1}, g.Player.Pos(), kFlightSearchDepth, &step));
  EXPECT_EQ(step, (Position{3, 1}));
  // Farther from the player than the search reaches: no flight step.
  GameState far = gameOn({"##############", "#............#", "##############"}, 1, 1);
  EXPECT_FALSE(fleeStep(far, {12, 1}, far.Player.Pos(), kFlightSearchDepth, &step));
}

TEST(CompanionMoves, FlankTileAndOpenStep) {
  GameState g = gameOn(kRoom, 1, 4);
  // Flank: the enterable neighbour of the target nearest to the mover, earliest on ties.
  EXPECT_EQ(bestFlankTile(g, {1, 1}, {4, 2}), (Position{3, 2}));
  addMonster(g, MonsterRat, 3, 2);
  EXPECT_EQ(bestFlankTile(g, {1, 1}, {4, 2}), (Position{3, 3}));
  GameState boxed = gameOn({"#####", "#.#.#", "#####"}, 1, 1);
  // With no enterable neighbour the target's own cell comes back, so the result is not proof of a
  // cell that can be entered.
  EXPECT_EQ(bestFlankTile(boxed, {1, 1}, {3, 1}), (Position{3, 1}));

  Position step;
  ASSERT_TRUE(stepTowardOpen(g, {1, 1}, {5, 1}, &step));
  // (2,1) and (2,2) both bring the mover to 3 cells from the goal, and the straight step wins the
  // tie.
  EXPECT_EQ(step, (Position{2, 1}));
  EXPECT_FALSE(stepTowardOpen(boxed, {1, 1}, {3, 1}, &step)) << "the wall leaves no closer cell";
}

}  // namespace
}  // namespace tirn
