/*
 * Tests throwing items: how far and along which cells they fly, where they come to rest, whether
 * they hit and what a hit does, and how some monsters throw a weapon back. ThrowItem records the
 * flight in lastThrow and changes the level, and the tests compare the two. Outcomes that depend
 * on chance are fixed by giving the game a seed whose first draws are known. Those seeds hold only
 * while the game draws in the same order, so an added or moved draw in the throwing code breaks
 * these tests. Thrown items keep a Thrown mark, which the throwback tests rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/items/items.h"
#include "game/item_test_fixture.h"

namespace tirn {
namespace {

using namespace testing_items;

// Both ends are included, so cellsEast(2, 11, 2) gives ten cells. The player's own cell is never
// part of a flight, which is why expected paths start one cell further on.
std::vector<Position> cellsEast(Int fromX, Int toX, Int y) {
  std::vector<Position> out;
  for (Int x = fromX; x <= toX; ++x) out.push_back({x, y});
  return out;
}

TEST(Throwing, WeightRangeAndGlyph) {
  struct Case {
    const char* name;
    Int weight, range;
  };
  // In every row the range is 10 minus the weight: a dagger of weight 0 flies 10 cells, plate mail
  // of weight 4 flies 6.
  const Case cases[] = {
      {"Dagger", 0, 10},       {"Short Sword", 1, 9},  {"Mace", 1, 9},       {"War Hammer", 2, 8},
      {"Long Sword", 2, 8},    {"Battle Axe", 3, 7},   {"Leather Armor", 1, 9}, {"Ring Mail", 2, 8},
      {"Chain Mail", 3, 7},    {"Plate Mail", 4, 6},   {"Healing Potion", 0, 10}, {"Apple", 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(throwWeight(templateItem(c.name)), c.weight);
    EXPECT_EQ(throwRange(templateItem(c.name)), c.range);
  }
  Item heavy = templateItem("Battle Axe");
  // A huge bonus lifts the axe from weight 3 to 5 and no further, so its range is still 5 and not
  // zero or negative.
  heavy.AttackBonus = 40;
  EXPECT_EQ(throwWeight(heavy), 5);
  EXPECT_EQ(throwRange(heavy), 5);
  EXPECT_EQ(throwGlyph(templateItem("Mace")), U')');
  EXPECT_EQ(throwGlyph(templateItem("Apple")), U'*');
}

TEST(Throwing, RefusalsTakeNoTurn) {
  GameState g = corridorGame();
  g.Player.Inventory->Add(ref(templateItem("Dagger")));
  struct Case {
    Int slot, dx, dy;
    const char* message;
  };
  // Slot 3 is a valid but empty slot, and the last row has an item but no direction. Each mistake
  // has its own message, except that both ends of the slot range share one.
  const Case cases[] = {
      {26, 1, 0, "Throw what?"},
      {-1, 1, 0, "Throw what?"},
      {3, 1, 0, "You have nothing in that slot to throw."},
      {0, 0, 0, "You can't throw in no direction."},
  };
  for (const Case& c : cases) {
    g.ThrowItem(c.slot, c.dx, c.dy);
    EXPECT_EQ(g.Message, c.message);
  }
  EXPECT_EQ(g.turns, 0);
  EXPECT_NE(g.Player.Inventory->Slots[0], nullptr);
  // A refused throw must not leave a flight path behind.
  EXPECT_TRUE(g.lastThrow.Tiles.empty());
}

TEST(Throwing, DaggerFliesUntilTheWallOrItsRange) {
  // Wall at x=19: from x=1 the dagger flies its full 10 cells.
  GameState g = corridorGame();
  g.Player.Inventory->Add(stackOf("Dagger", 3));
  g.ThrowItem(0, 5, 0);  // direction reduced to its sign
  EXPECT_EQ(g.Player.Inventory->Slots[0]->Count, 2);
  EXPECT_EQ(g.lastThrow.Tiles, cellsEast(2, 11, 2));
  EXPECT_EQ(g.lastThrow.Glyph, U')');
  EXPECT_EQ(g.lastThrow.ItemGlyph, U')');
  EXPECT_EQ(g.lastThrow.Name, "Dagger");
  ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
  const PlacedItem& landed = g.CurrentLevel.Items[0];
  EXPECT_EQ(landed.Position, (Position{11, 2}));
  EXPECT_TRUE(landed.Item.Thrown);
  // The thrown dagger is split off the stack and lands as a single item, whose Count is 0.
  EXPECT_EQ(landed.Item.Count, 0);
  EXPECT_TRUE(logged(g, "The Dagger clatters to the ground."));
  EXPECT_EQ(g.turns, 1);

  // From x=14 the wall at x=19 stops it on x=18, and a door blocks like a wall.
  GameState near = corridorGame();
  near.Player.X = 14;
  near.Player.Inventory->Add(ref(templateItem("Dagger")));
  near.ThrowItem(0, 1, 0);
  // Four cells, 15 to 18, although the range would allow ten.
  EXPECT_EQ(near.lastThrow.Tiles, cellsEast(15, 18, 2));
  EXPECT_EQ(near.CurrentLevel.Items[0].Position, (Position{18, 2}));

  GameState door = corridorGame();
  // The door stands at x 4, so the dagger stops in front of it at x 3.
  door.CurrentLevel.Set(4, 2, DOOR);
  door.Player.Inventory->Add(ref(templateItem("Dagger")));
  door.ThrowItem(0, 1, 0);
  EXPECT_EQ(door.lastThrow.Tiles, cellsEast(2, 3, 2));
  EXPECT_EQ(door.CurrentLevel.Items[0].Position, (Position{3, 2}));
}

TEST(Throwing, DiagonalFlightAndTheMapEdge) {
  GameState g = corridorGame();
  g.CurrentLevel = wallLevel(10, 8);
  carve(g.CurrentLevel, 1, 1, 8, 6);
  g.Player.X = 6;
  g.Player.Y = 5;
  g.Player.Inventory->Add(stackOf("Apple", 2));
  // The direction (-3, -1) becomes (-1, -1), so the apple moves one cell left and one up at each
  // step from (6, 5). After (2, 1) the next cell would be (1, 0), which is wall.
  g.ThrowItem(0, -3, -1);
  EXPECT_EQ(g.lastThrow.Tiles, (std::vector<Position>{{5, 4}, {4, 3}, {3, 2}, {2, 1}}));
  EXPECT_EQ(g.CurrentLevel.Items.back().Position, (Position{2, 1}));

  // Floor running off the edge of the map: the flight stops on the last cell inside.
  carve(g.CurrentLevel, 0, 5, 5, 5);
  g.ThrowItem(0, -1, 0);
  // Six of the ten possible cells: the next would be x -1, outside the map. The flight has to
  // check the bounds before it looks at the tile.
  EXPECT_EQ(g.lastThrow.Tiles, (std::vector<Position>{{5, 5}, {4, 5}, {3, 5}, {2, 5}, {1, 5}, {0, 5}}));
  EXPECT_EQ(g.CurrentLevel.Items.back().Position, (Position{0, 5}));
}

TEST(Throwing, WieldedWeaponCanBeThrown) {
  GameState g = corridorGame();
  auto sword = ref(templateItem("Short Sword"));
  sword->IsEquipped = true;
  g.Player.Inventory->Add(sword);
  g.Player.Inventory->Weapon = sword;
  g.ThrowItem(0, 1, 0);
  // Throwing the wielded weapon must clear both the inventory's reference and the flag on the
  // item. Otherwise the player would go on fighting with something lying on the floor.
  EXPECT_EQ(g.Player.Inventory->Weapon, nullptr);
  ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
  EXPECT_FALSE(g.CurrentLevel.Items[0].Item.IsEquipped);
  EXPECT_EQ(g.CurrentLevel.Items[0].Position, (Position{10, 2}));  // range 9
}

TEST(Throwing, PotionsShatterAndGlobsBurst) {
  GameState g = corridorGame();
  g.Player.Inventory->Add(ref(templateItem("Healing Potion")));
  g.Player.Inventory->Add(ref(curio("slime glob", EffectAcid)));
  g.ThrowItem(0, 1, 0);
  EXPECT_TRUE(logged(g, "The Healing Potion shatters on the ground."));
  EXPECT_EQ(g.lastThrow.Glyph, U'*');
  // The glob is still in slot 1, because throwing the potion emptied slot 0 without shifting the
  // rest. Neither item is left on the floor after breaking.
  g.ThrowItem(1, 1, 0);
  EXPECT_TRUE(logged(g, "The slime glob bursts, spraying acid."));
  EXPECT_TRUE(g.CurrentLevel.Items.empty());
  EXPECT_EQ(g.turns, 2);
}

// The hit roll of a throw: draw + BaseToHit + 5 - flown/2 - weight >= 10 + AC. With BaseToHit 0
// and AC 0 against a monster on the third cell, a dagger needs a draw of 6 and a Battle Axe 9.
TEST(Throwing, HitRollCountsDistanceAndWeight) {
  struct Case {
    Int cellsAway;
    const char* weapon;
    Int draw;
    bool hits;
  };
  // The division drops the remainder, so distance costs 0 on the first cell, 1 on the third and 2
  // on the fourth. A dagger therefore needs a draw of 5 at one cell (5 + 5 = 10) and 7 at four (7
  // + 5 - 2 = 10). The axe has weight 3, so at three cells it needs 9 (9 + 5 - 1 - 3 = 10). Each
  // pair of rows stands on either side of such a limit.
  const Case cases[] = {
      {3, "Dagger", 5, false},     {3, "Dagger", 6, true},     {3, "Battle Axe", 8, false},
      {3, "Battle Axe", 9, true},  {1, "Dagger", 4, false},    {1, "Dagger", 5, true},
      {4, "Dagger", 6, false},     {4, "Dagger", 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.weapon) + " at " + std::to_string(c.cellsAway) + " draw " + std::to_string(c.draw));
    // The seed makes the first draw from 0..19 equal c.draw. The hit roll must be the first thing
    // the game draws, or the row would test some other number.
    GameState g = corridorGame(seedForFirstDraw(20, c.draw));
    g.Player.BaseToHit = 0;
    const Int mx = 1 + c.cellsAway;
    // The orc has 100 hit points so that it outlives the hit and can still be inspected at index
    // 0.
    g.CurrentLevel.Monsters = {still(MonsterOrc, "orc", mx, 2, 100, 0)};
    g.Player.Inventory->Add(ref(templateItem(c.weapon)));
    g.ThrowItem(0, 1, 0);
    const std::string hurl = std::string("You hurl the ") + c.weapon + " at the orc.";
    EXPECT_EQ(logged(g, hurl), c.hits);
    // Exactly one of the two messages may appear.
    EXPECT_EQ(logged(g, std::string("The ") + c.weapon + " flies past the orc."), !c.hits);
    ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
    if (c.hits) {
      EXPECT_EQ(g.lastThrow.Tiles, cellsEast(2, mx, 2));
      EXPECT_EQ(g.CurrentLevel.Items[0].Position, (Position{mx, 2}));
      EXPECT_TRUE(g.CurrentLevel.Items[0].Item.Thrown);
      EXPECT_LT(g.CurrentLevel.Monsters[0].HitPoints, 100);
      EXPECT_TRUE(g.CurrentLevel.Monsters[0].Peaceful);  // a throw never angers
    } else {
      // A miss flies one cell past the monster and stops there.
      EXPECT_EQ(g.lastThrow.Tiles, cellsEast(2, mx + 1, 2));
      EXPECT_EQ(g.CurrentLevel.Items[0].Position, (Position{mx + 1, 2}));
    }
  }
}

TEST(Throwing, MissRestsOnTheMonsterWhenNothingLiesBeyond) {
  struct Case {
    const char* what;
    std::uint8_t beyondTile;
    bool monsterBeyond;
    Position rest;
  };
  // A wall or a second monster behind the orc leaves the apple on the orc's own cell, x 4. A
  // closed door does not: the missed item comes to rest on the door's cell, x 5, even though a
  // door stops an item in free flight.
  const Case cases[] = {
      {"wall", WALL, false, {4, 2}},
      {"closed door", DOOR, false, {5, 2}},
      {"another monster", CORRIDOR, true, {4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lowest draw against an armor class of 50 makes sure of the miss.
    GameState g = corridorGame(seedForFirstDraw(20, 0));
    g.CurrentLevel.Monsters = {still(MonsterOrc, "orc", 4, 2, 100, 50)};
    if (c.monsterBeyond) g.CurrentLevel.Monsters.push_back(still(MonsterRat, "rat", 5, 2));
    // The row with the second monster sets plain corridor here, so that only the rat is in the
    // way.
    g.CurrentLevel.Set(5, 2, c.beyondTile);
    g.Player.Inventory->Add(ref(templateItem("Apple")));
    g.ThrowItem(0, 1, 0);
    EXPECT_TRUE(logged(g, "The Apple flies past the orc."));
    ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
    EXPECT_EQ(g.CurrentLevel.Items[0].Position, c.rest);
    EXPECT_EQ(g.lastThrow.Tiles.back(), c.rest);
  }
}

TEST(Throwing, WhatAHitDoes) {
  struct Case {
    Item item;
    const char* message;
    bool restsOnTarget;
  };
  Item murky = templateItem("Murky Potion");
  const Case cases[] = {
      {templateItem("Healing Potion"), "The Healing Potion shatters on the orc, wasted.", false},
      {murky, "The Murky Potion shatters on the orc -- poison!", false},
      {templateItem("Scroll of Fire"), "The Scroll of Fire bounces off the orc.", true},
      {ratCorpse(), "The rat corpse bounces off the orc.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // 19 is the highest of the twenty draws, which is enough against an armor class of 0.
    GameState g = corridorGame(seedForFirstDraw(20, 19));
    g.CurrentLevel.Monsters = {still(MonsterOrc, "orc", 3, 2, 100, 0)};
    g.Player.Inventory->Add(ref(c.item));
    g.ThrowItem(0, 1, 0);
    EXPECT_TRUE(logged(g, c.message));
    // Potions are destroyed by the hit, while the scroll and the corpse bounce off and lie in the
    // orc's cell.
    EXPECT_EQ(g.CurrentLevel.Items.size(), c.restsOnTarget ? 1u : 0u);
    if (c.restsOnTarget) {
      EXPECT_EQ(g.CurrentLevel.Items[0].Position, (Position{3, 2}));
    }
    // Only the poison does harm, between 7 and 10 points. A healing potion is simply lost, without
    // effect on the target.
    if (c.item.Effect == EffectPoison) {
      EXPECT_GE(g.CurrentLevel.Monsters[0].HitPoints, 100 - 10);
      EXPECT_LE(g.CurrentLevel.Monsters[0].HitPoints, 100 - 7);
    } else {
      EXPECT_EQ(g.CurrentLevel.Monsters[0].HitPoints, 100);
    }
  }
}

TEST(Throwing, RatCorpseAndTheFeralCat) {
  // Seed whose draws are: hit roll 19, then the taming draw.
  auto seedFor = [](bool tames) {
    // Tries seeds in turn until one gives both wanted draws, in the order the game makes them. The
    // cat is tamed on 0 to 44, which is 45 chances in 100.
    for (std::uint64_t s = 1;; ++s) {
      RandGen r(s);
      if (r.Intn(20) != 19) continue;
      if ((r.Intn(100) <= 44) == tames) return s;
    }
  };
  for (bool tames : {true, false}) {
    SCOPED_TRACE(tames);
    GameState g = corridorGame(seedFor(tames));
    g.CurrentLevel.Monsters = {still(MonsterFeralCat, "feral cat", 3, 2, 5, 0)};
    g.CurrentLevel.Monsters[0].Fleeing = true;
    g.Player.Inventory->Add(ref(ratCorpse()));
    g.ThrowItem(0, 1, 0);
    const Monster& cat = g.CurrentLevel.Monsters[0];
    EXPECT_EQ(cat.Tame, tames);
    if (tames) {
      EXPECT_TRUE(logged(g, "The feral cat sniffs the rat, purrs, and decides you're a friend!"));
      EXPECT_EQ(cat.Color, "\x1b[1;38;5;215m");
    } else {
      EXPECT_TRUE(logged(g, "The feral cat bats the rat corpse around, unimpressed."));
    }
    // The corpse is left in the cat's cell whether or not the cat was won over.
    ASSERT_GE(g.CurrentLevel.Items.size(), 1u);
    EXPECT_EQ(g.CurrentLevel.Items[0].Position, (Position{3, 2}));
  }

  // A cat already tame just has the corpse bounce off it.
  GameState g = corridorGame(seedForFirstDraw(20, 19));
  g.CurrentLevel.Monsters = {still(MonsterFeralCat, "feral cat", 3, 2, 5, 0)};
  g.CurrentLevel.Monsters[0].Tame = true;
  g.Player.Inventory->Add(ref(ratCorpse()));
  g.ThrowItem(0, 1, 0);
  EXPECT_TRUE(logged(g, "The rat corpse bounces off the feral cat."));
  ASSERT_GE(g.CurrentLevel.Items.size(), 1u);
  EXPECT_EQ(g.CurrentLevel.Items[0].Position, (Position{3, 2}));
}

// Checks which item index thrownWeaponNear returns, or -1 for none. An item counts only if it is a
// weapon, carries the Thrown mark and lies in the given cell or next to it, diagonals included.
TEST(Throwing, ThrownWeaponNear) {
  GameState g = corridorGame();
  Item apple = templateItem("Apple");
  apple.Thrown = true;
  Item dropped = templateItem("Mace");
  Item thrown = templateItem("Mace");
  thrown.Thrown = true;
  g.CurrentLevel.Items = {PlacedItem{apple, {5, 2}}, PlacedItem{dropped, {5, 2}}, PlacedItem{thrown, {7, 2}},
                          PlacedItem{thrown, {6, 3}}};
  // The apple is no weapon, the first mace was only dropped, and the one at (7, 2) is two cells
  // off. That leaves index 3, one step away diagonally.
  EXPECT_EQ(g.thrownWeaponNear({5, 2}), 3);
  // The mace in the cell itself, index 2, is chosen although the one at (6, 3) is also in reach.
  EXPECT_EQ(g.thrownWeaponNear({7, 2}), 2);
  EXPECT_EQ(g.thrownWeaponNear({9, 2}), -1);
}

// A troll two cells east of the player, next to the Long Sword the player threw.
GameState throwbackGame(std::uint64_t seed) {
  GameState g = corridorGame(seed);
  g.Player.X = 3;
  Monster troll = still(MonsterTroll, "troll", 5, 2, 30, 8);
  // Overrides what still sets up, so that the troll is an enemy.
  troll.Peaceful = false;
  troll.ToHitBonus = 4;
  g.CurrentLevel.Monsters = {troll};
  Item sword = templateItem("Long Sword");
  sword.Thrown = true;
  g.CurrentLevel.Items = {PlacedItem{sword, {6, 2}}};
  return g;
}

TEST(Throwing, ThrowbackNeedsAThrowerAndALuckyDraw) {
  // Draws 0 to 17 let the troll throw, so 18 is the first one that fails. The sword must stay
  // where it was.
  GameState g = throwbackGame(seedForFirstDraw(100, 18));
  EXPECT_FALSE(g.tryThrowback(g.CurrentLevel.Monsters[0]));
  EXPECT_EQ(g.CurrentLevel.Items.size(), 1u);

  GameState rat = throwbackGame(3);
  // Only the kind is changed, so everything else still favours a throw.
  rat.CurrentLevel.Monsters[0].Kind = MonsterRat;
  EXPECT_FALSE(rat.tryThrowback(rat.CurrentLevel.Monsters[0]));
  RandGen fresh(3);
  EXPECT_EQ(rat.rng->Uint64(), fresh.Uint64());  // no draw for a monster that cannot throw

  GameState far = throwbackGame(seedForFirstDraw(100, 0));
  // The draw of 0 is lucky, but the sword now lies three cells from the troll, so distance alone
  // prevents the throw.
  far.CurrentLevel.Items[0].Position = {8, 2};
  EXPECT_FALSE(far.tryThrowback(far.CurrentLevel.Monsters[0]));
}

TEST(Throwing, ThrowbackHitsOrMisses) {
  // Draws: 17 to throw (the last lucky one), then the hit roll.
  auto seedFor = [](Int hitDraw) {
    // Needs two matching draws in a row from the same generator, first out of 100 and then out of
    // 20. Other seeds are skipped.
    for (std::uint64_t s = 1;; ++s) {
      RandGen r(s);
      if (r.Intn(100) != 17) continue;
      if (r.Intn(20) == hitDraw) return s;
    }
  };
  GameState hit = throwbackGame(seedFor(19));
  hit.Player.BaseAC = 10;
  hit.Player.HitPoints = hit.Player.MaxHitPoints = 100;
  // Calling tryThrowback directly keeps the rest of the monsters' turn out of the test, so these
  // are the first draws made.
  EXPECT_TRUE(hit.tryThrowback(hit.CurrentLevel.Monsters[0]));
  EXPECT_TRUE(logged(hit, "The troll snatches up the Long Sword and hurls it back!"));
  EXPECT_TRUE(logged(hit, "The Long Sword strikes you!"));
  // The sword does 6 to 9 points of damage.
  EXPECT_GE(hit.Player.HitPoints, 100 - 9);
  EXPECT_LE(hit.Player.HitPoints, 100 - 6);
  EXPECT_TRUE(hit.CurrentLevel.Items.empty());  // gone for good

  GameState miss = throwbackGame(seedFor(0));
  miss.Player.BaseAC = -20;
  EXPECT_TRUE(miss.tryThrowback(miss.CurrentLevel.Monsters[0]));
  EXPECT_TRUE(logged(miss, "The Long Sword whistles past you."));
  ASSERT_EQ(miss.CurrentLevel.Items.size(), 1u);
  // After a miss the sword lies under the player and can be picked up again. It keeps its Thrown
  // mark, which thrownWeaponNear looks for.
  EXPECT_EQ(miss.CurrentLevel.Items[0].Position, miss.Player.Pos());
  EXPECT_TRUE(miss.CurrentLevel.Items[0].Item.Thrown);
  EXPECT_EQ(miss.Player.HitPoints, 20);

  GameState dies = throwbackGame(seedFor(19));
  dies.Player.BaseAC = 10;
  // One point is less than the smallest damage of 6, so this hit must kill.
  dies.Player.HitPoints = 1;
  EXPECT_TRUE(dies.tryThrowback(dies.CurrentLevel.Monsters[0]));
  EXPECT_TRUE(dies.Player.Dead);
  EXPECT_EQ(dies.deathCause, "a hurled Long Sword");
  // When the blow is fatal the usual strike message is left out, and the cause of death names the
  // weapon instead.
  EXPECT_FALSE(logged(dies, "The Long Sword strikes you!"));
}

}  // namespace
}  // namespace tirn
