// Feral cats, taming with dropped rat corpses, and the tame companion's actions.
#include <gtest/gtest.h>

#include "game/creatures/combat.h"
#include "game/creatures/companions.h"
#include "game/creatures/monster_turns.h"
#include "game/creatures/monsters.h"
#include "game/monster_fixture.h"

namespace tirn {
namespace {

using testing::addMonster;
using testing::gameOn;
using testing::logged;
using testing::seedFor;

// Puts a feral cat on small drawn maps among corpses, enemies and the player, and checks what it
// senses, eats, follows and attacks. Corpses sit in the level's item list and creatures in its
// monster list; the helpers return indexes into the latter, which stay valid until a phase removes
// the dead. Some tests call one rule directly, others run a whole monster phase through
// advanceMonsters. Chance is pinned by seeding the generator so that its first draws have chosen
// values. This hall has floor at x 1 to 10 and y 1 to 4.
const std::vector<std::string> kHall = {
    "############",
    "#..........#",
    "#..........#",
    "#..........#",
    "#..........#",
    "############",
};

PlacedItem corpse(MonsterKind kind, Position at, bool dropped) {
  Item it;
  it.Kind = ItemFood;
  it.Name = MonsterKindName(kind) + " corpse";
  it.IsCorpse = true;
  it.CorpseKind = kind;
  // Separates a corpse the player laid down from one that was merely lying there; a wild cat is
  // lured only by the first sort, and only if it is a rat.
  it.Dropped = dropped;
  return PlacedItem{it, at, 0, false};
}

// Taming goes through tameMonster instead of setting the flag by hand, so the companion gets
// everything else that taming changes, such as its colour.
Int addCompanion(GameState& g, Int x, Int y) {
  Int i = addMonster(g, MonsterFeralCat, x, y);
  tameMonster(g, i);
  return i;
}

TEST(CatLure, OnlyARatCorpseThePlayerDroppedCounts) {
  GameState g = gameOn(kHall, 1, 1, 9);
  g.CurrentLevel.Items.push_back(corpse(MonsterRat, {6, 2}, false));
  g.CurrentLevel.Items.push_back(corpse(MonsterGoblin, {6, 3}, true));
  Int cat = addMonster(g, MonsterFeralCat, 5, 2);
  Position at;
  EXPECT_FALSE(nearestRatCorpse(g, {5, 2}, 6, &at));
  EXPECT_EQ(ratCorpseIndexAt(g, {6, 2}), -1);
  EXPECT_EQ(anyCorpseIndexAt(g, {6, 2}), 0);
  EXPECT_FALSE(catLureToCorpse(g, cat));
  // A fresh generator with the game's own seed yields the same next number only if the calls above
  // drew nothing.
  RandGen untouched(9);
  EXPECT_EQ(g.rng->Uint64(), untouched.Uint64()) << "no lure roll without an offered corpse";

  g.CurrentLevel.Items[0].Item.Dropped = true;  // picked up and dropped again
  ASSERT_TRUE(nearestRatCorpse(g, {5, 2}, 6, &at));
  EXPECT_EQ(at, (Position{6, 2}));
  EXPECT_EQ(ratCorpseIndexAt(g, {6, 2}), 0);
}

// With a diagonal step counted as one, the corpses lie 4, 2 and 2 cells from (5,2). The last two
// tie, and the one added first wins. Radius 1 leaves none in reach.
TEST(CatLure, NearestCorpseWithinRadiusEarliestOnTies) {
  GameState g = gameOn(kHall, 1, 1);
  g.CurrentLevel.Items.push_back(corpse(MonsterRat, {9, 4}, true));
  g.CurrentLevel.Items.push_back(corpse(MonsterRat, {7, 1}, true));
  g.CurrentLevel.Items.push_back(corpse(MonsterRat, {3, 4}, true));
  Position at;
  ASSERT_TRUE(nearestRatCorpse(g, {5, 2}, 6, &at));
  EXPECT_EQ(at, (Position{7, 1}));
  EXPECT_FALSE(nearestRatCorpse(g, {5, 2}, 1, &at));
}

TEST(CatLure, WildCatOnAnOfferedCorpseMayBeTamed) {
  // The draw is Intn(100) and tames at 54 or less, a chance of 55 in 100; 54 and 55 stand on
  // either side of that edge.
  for (Int roll : {0, 54, 55, 99}) {
    GameState g = gameOn(kHall, 2, 2, seedFor({{100, roll}}));
    g.CurrentLevel.Items.push_back(corpse(MonsterRat, {6, 2}, true));
    Int cat = addMonster(g, MonsterFeralCat, 6, 2);
    // Starts in flight so that the tame outcomes can show the flag being cleared.
    g.CurrentLevel.Monsters[cat].Fleeing = true;
    ASSERT_TRUE(monsterSeesPlayer(g, cat));
    g.advanceMonsters();
    const Monster& m = g.CurrentLevel.Monsters[0];
    SCOPED_TRACE(roll);
    EXPECT_TRUE(g.CurrentLevel.Items.empty()) << "the corpse is eaten either way";
    EXPECT_EQ(m.Pos(), (Position{6, 2})) << "eating used the action";
    if (roll <= 54) {
      EXPECT_TRUE(m.Tame);
      EXPECT_FALSE(m.Fleeing);
      EXPECT_EQ(m.Color, "\x1b[1;38;5;215m");
      EXPECT_EQ(g.Message, "The feral cat gulps down the rat and decides you're worth following!");
    } else {
      EXPECT_FALSE(m.Tame);
      EXPECT_EQ(g.Message, "The feral cat devours the rat corpse and licks its chops.");
    }
  }
}

TEST(CatEat, AnyCorpseHealsAWoundedCat) {
  GameState g = gameOn(kHall, 1, 1);
  // Nobody dropped this orc corpse, so it could not lure a wild cat, yet eating accepts it.
  g.CurrentLevel.Items.push_back(corpse(MonsterOrc, {5, 3}, false));
  Int cat = addCompanion(g, 5, 3);
  g.CurrentLevel.Monsters[cat].HitPoints = 3;
  EXPECT_TRUE(catEatNearbyCorpse(g, cat));
  EXPECT_EQ(g.CurrentLevel.Monsters[cat].HitPoints, 5) << "capped at the maximum";
  EXPECT_TRUE(g.CurrentLevel.Items.empty());
  EXPECT_EQ(g.Message, "The feral cat eats a corpse.");
}

TEST(TameCompanion, FarFromThePlayerItWalksTheShortestPath) {
  // A wall splits the hall; the way to the player goes around its end.
  GameState g = gameOn({"#########", "#.......#", "#.####..#", "#.......#", "#########"}, 1, 1);
  Int cat = addCompanion(g, 6, 3);
  // Speed 12 buys exactly one action per phase, so the position afterwards shows a single step.
  g.CurrentLevel.Monsters[cat].Speed = 12;
  g.advanceMonsters();
  // The western way is (5,3), (4,3), (3,3), (2,3), (1,2), (1,1): six moves, the first of them
  // straight along the wall.
  EXPECT_EQ(g.CurrentLevel.Monsters[0].Pos(), (Position{5, 3}));
  EXPECT_FALSE(g.CurrentLevel.Monsters[0].Engaged);
}

TEST(TameCompanion, NearThePlayerItWanders) {
  // Two cells from the player the cat draws Intn(9) instead of following: 0 leaves it where it is
  // and 1 moves it one cell east.
  for (Int roll : {0, 1}) {
    GameState g = gameOn(kHall, 3, 2, seedFor({{9, roll}}));
    Int cat = addCompanion(g, 5, 2);
    g.CurrentLevel.Monsters[cat].Speed = 12;
    g.advanceMonsters();
    EXPECT_EQ(g.CurrentLevel.Monsters[0].Pos(), (roll == 0 ? Position{5, 2} : Position{6, 2}));
  }
}

TEST(TameCompanion, HeadsForAnEnemyEvenBehindAWall) {
  GameState g = gameOn({"#########", "#...#...#", "#...#...#", "#.......#", "#########"}, 1, 3);
  Int cat = addCompanion(g, 2, 1);
  Int rat = addMonster(g, MonsterRat, 6, 1);
  g.CurrentLevel.Monsters[rat].energy = -1000;  // stays put
  // The rat is 4 cells off and is found although the wall at x 4 hides it: distance decides, not
  // sight.
  EXPECT_EQ(nearestEnemy(g, {2, 1}, 6), rat);
  g.CurrentLevel.Monsters[cat].Speed = 12;
  g.advanceMonsters();
  // The goal is a cell beside the rat, not the rat's own. Stepping to (3,1) cuts the distance to
  // that cell from 3 to 2, even though the wall still lies between.
  EXPECT_EQ(g.CurrentLevel.Monsters[cat].Pos(), (Position{3, 1})) << "toward the flank (5,1)";
}

TEST(TameCompanion, NearestEnemySkipsFriendsThePeacefulAndTheDead) {
  GameState g = gameOn(kHall, 1, 1);
  Int cat = addCompanion(g, 5, 2);
  Int dead = addMonster(g, MonsterOrc, 6, 2);
  g.CurrentLevel.Monsters[dead].HitPoints = 0;
  addMonster(g, MonsterShopkeeper, 4, 2);
  addCompanion(g, 5, 3);
  // Everyone listed so far stands within one cell, so -1 means each was rejected for what it is
  // and not for its distance. The goblin added next is 4 cells away, inside radius 8 but outside
  // radius 3.
  EXPECT_EQ(nearestEnemy(g, {5, 2}, 8), -1);
  Int goblin = addMonster(g, MonsterGoblin, 9, 4);
  EXPECT_EQ(nearestEnemy(g, {5, 2}, 8), goblin);
  EXPECT_EQ(nearestEnemy(g, {5, 2}, 3), -1);
  (void)cat;
}

TEST(TameCompanion, KillCountsPaysAndLeavesTheLootWithTheBody) {
  // The attack draw of 19 is the highest Intn(20) can give and the damage draw of 3 the highest of
  // Intn(4), which is enough to kill the kobold in one blow.
  GameState g = gameOn(kHall, 1, 1, seedFor({{20, 19}, {4, 3}}));
  Int cat = addCompanion(g, 5, 2);
  Int kobold = addMonster(g, MonsterKobold, 6, 2);
  auto loot = std::make_shared<Item>();
  loot->Kind = ItemWeapon;
  loot->Name = "Long Sword";
  // If the kill dropped what the victim carried, this sword would turn up in the level's item
  // list.
  g.CurrentLevel.Monsters[kobold].Carrying = loot;
  tamedAttack(g, cat, kobold);
  EXPECT_TRUE(g.CurrentLevel.Monsters[cat].Engaged);
  EXPECT_EQ(g.Message, "Your feral cat tears the kobold apart!");
  EXPECT_EQ(g.kills, 1);
  EXPECT_EQ(g.Player.Experience, 14);
  for (const PlacedItem& p : g.CurrentLevel.Items) EXPECT_NE(p.Item.Name, "Long Sword");
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 2u) << "the body stays until the phase ends";
  // The dead kobold is still in the monster list and therefore still blocks its cell.
  EXPECT_FALSE(canMonsterEnter(g, {6, 2}));
  g.advanceMonsters();
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 1u);
  EXPECT_TRUE(g.CurrentLevel.Monsters[0].Tame);
}

TEST(TameCompanion, ClawsAndMisses) {
  // A damage draw of 0 takes 2 of the orc's 10 hit points.
  GameState hit = gameOn(kHall, 1, 1, seedFor({{20, 19}, {4, 0}}));
  Int cat = addCompanion(hit, 5, 2);
  Int orc = addMonster(hit, MonsterOrc, 6, 2);
  tamedAttack(hit, cat, orc);
  EXPECT_EQ(hit.CurrentLevel.Monsters[orc].HitPoints, 10 - 2);
  EXPECT_EQ(hit.Message, "Your feral cat claws the orc.");

  // The lowest attack draw misses, and the attempt alone is enough to mark the cat as engaged.
  GameState miss = gameOn(kHall, 1, 1, seedFor({{20, 0}}));
  cat = addCompanion(miss, 5, 2);
  orc = addMonster(miss, MonsterOrc, 6, 2);
  tamedAttack(miss, cat, orc);
  EXPECT_EQ(miss.Message, "Your feral cat misses the orc.");
  EXPECT_TRUE(miss.CurrentLevel.Monsters[cat].Engaged);
}

TEST(TameCompanion, HostilesStrikeOnlyAnEngagedCompanion) {
  for (bool engaged : {false, true}) {
    // The orc is out of the player's sight, next to the cat.
    GameState g = gameOn({"##########", "#...#....#", "#...#....#", "##########"}, 1, 1, seedFor({{20, 19}, {9, 0}}));
    Int cat = addCompanion(g, 6, 1);
    g.CurrentLevel.Monsters[cat].Engaged = engaged;
    // Far above the cat's usual maximum of 5, so a blow shows as a loss without killing the cat
    // and dropping it from the list.
    g.CurrentLevel.Monsters[cat].HitPoints = 50;
    // An energy debt this deep keeps the cat from acting; an attack of its own would set Engaged
    // and blur the two cases.
    g.CurrentLevel.Monsters[cat].energy = -1000;
    addMonster(g, MonsterOrc, 7, 2);
    EXPECT_EQ(adjacentAlly(g, {7, 2}), engaged ? cat : -1);
    g.advanceMonsters();
    EXPECT_EQ(g.CurrentLevel.Monsters[cat].HitPoints < 50, engaged);
    EXPECT_TRUE(g.lastAttacks.empty()) << "blows on companions are not animated";
  }
}

}  // namespace
}  // namespace tirn
