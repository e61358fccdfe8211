/*
 * Drives the fountain, altar, door and corpse rules of GameState on tiny hand-drawn maps, then
 * checks the tile, the message, the turn count and the player. Where an outcome hangs on chance, a
 * seed is searched for whose first roll falls in the wanted band, so the roll under test has to be
 * the first draw after the game is built. The turn count tells a completed action from a refused
 * one, which leaves it unchanged. The corpse cases go from creation through the drop to the meal.
 */
#include <gtest/gtest.h>

#include "game/core_fixture.h"
#include "game/items/corpses.h"
#include "game/world/features.h"
#include "game/items/items.h"

namespace tirn {
namespace {

using core_test::gameOn;
using core_test::logged;
using core_test::seedWhoseFirstRoll;

// The player starts in the centre at (2, 2) with a ring of eight floor cells around it, so there
// is room for a monster to appear beside the player and a free corner at (1, 1) for dropped
// corpses.
const std::vector<std::string> kFountain = {
    "#####",
    "#...#",
    "#.@.#",
    "#...#",
    "#####",
};

GameState onTile(char tile, Int depth, std::uint64_t seed) {
  std::vector<std::string> rows = kFountain;
  GameState g = gameOn(rows, depth, seed);
  // The '@' already takes up the centre cell of the drawing, so the feature under the player has
  // to be set once the map is built.
  g.CurrentLevel.Set(2, 2, core_test::tileFor(tile));
  return g;
}

// ---- Fountains -----------------------------------------------------------------------------

TEST(Fountain, DrinkingDriesItAndASecondDrinkCostsNothing) {
  GameState g = onTile('{', 1, 3);
  g.QuaffFountain();
  EXPECT_EQ(g.CurrentLevel.At(2, 2), DRIED_FOUNTAIN);
  // Searched for in the log rather than in Message, because the outcome of the water roll is
  // reported as well.
  EXPECT_TRUE(logged(g, "You drink from the fountain..."));
  EXPECT_EQ(g.Turns(), 1);
  g.QuaffFountain();
  EXPECT_EQ(g.Message, "The fountain has run dry.");
  EXPECT_EQ(g.Turns(), 1);
}

TEST(Fountain, NoFountainHere) {
  GameState g = onTile('.', 1, 3);
  g.QuaffFountain();
  EXPECT_EQ(g.Message, "There is no fountain here to drink from.");
  EXPECT_EQ(g.Turns(), 0);
  // The tile lookup must cope with a negative column and count it as no fountain, giving the same
  // refusal as plain floor.
  g.Player.X = -4;  // off the map
  g.QuaffFountain();
  EXPECT_EQ(g.Message, "There is no fountain here to drink from.");
}

TEST(Fountain, TheWaterByItsRoll) {
  // The bands are inclusive and cover 0 to 99 without a gap: 55, 30, 12 and 3 values wide. Moving
  // a threshold in the game means moving both neighbouring bands here.
  const struct {
    Int lo, hi;
    const char* message;
  } bands[] = {
      {0, 54, "The cool water restores you."},
      {55, 84, "The water is clear and filling."},
      {85, 96, "The water is stale, but harmless."},
      {97, 99, "A snapping turtle erupts from the fountain!"},
  };
  for (const auto& b : bands) {
    const std::uint64_t seed = seedWhoseFirstRoll([&](Int r) { return r >= b.lo && r <= b.hi; });
    GameState g = onTile('{', 1, seed);
    // Low hit points leave room for a heal to show, and a hunger of 900 is near enough to 1000 for
    // the filling water to reach the cap.
    g.Player.HitPoints = 2;
    g.Player.Hunger = 900;
    g.QuaffFountain();
    EXPECT_TRUE(logged(g, b.message)) << b.message << " / " << g.Message;
    // The smallest heal is 1 + 1 + 2 = 4, so 2 hit points become at least 6. The dice depend on
    // the seed, hence a lower bound instead of an exact value.
    if (b.lo == 0) {
      EXPECT_GE(g.Player.HitPoints, 2 + 4);  // healed 2d6+2
    }
    if (b.lo == 55) {
      EXPECT_EQ(g.Player.Hunger, 999);  // capped at 1000, then one tick
    }
  }
}

TEST(Fountain, TurtleIsScaledForTheDepthOrTheWaterRoils) {
  const std::uint64_t seed = seedWhoseFirstRoll([](Int r) { return r >= 97; });
  GameState g = onTile('{', 9, seed);
  // The generator is restarted and the spawn called directly, so the turtle is examined before a
  // turn passes and it can act. The expected 17 hit points and 1d8+3 damage hold for depth 9.
  g.rng = NewRand(seed);
  spawnFountainTurtle(g);
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 1u);
  const Monster& t = g.CurrentLevel.Monsters[0];
  EXPECT_EQ(t.Kind, MonsterSnappingTurtle);
  EXPECT_EQ(t.HitPoints, 17);
  EXPECT_EQ(t.MaxHitPoints, 17);
  EXPECT_EQ(t.DamageDice, 1);
  EXPECT_EQ(t.DamageSides, 8);
  EXPECT_EQ(t.DamageBonus, 3);
  EXPECT_EQ(Distance(t.Pos(), g.Player.Pos()), 1);

  // The room is a single cell, so there is no free neighbour for the turtle. The same seed makes
  // the first roll 97 or more, which sends the drink into the turtle branch, where it must fall
  // back to a message and leave the monster list empty.
  GameState shut = gameOn({"###", "#@#", "###"}, 9, seed);
  shut.CurrentLevel.Set(1, 1, FOUNTAIN);
  shut.QuaffFountain();
  EXPECT_TRUE(logged(shut, "The water roils, but nothing emerges."));
  EXPECT_TRUE(shut.CurrentLevel.Monsters.empty());
}

// ---- Altars --------------------------------------------------------------------------------

ItemRef corpseOf(MonsterKind kind) { return std::make_shared<Item>(makeCorpse(kind, 0)); }

GameState atAltar(std::uint64_t seed = 5) {
  GameState g = onTile('_', 1, seed);
  return g;
}

// The refusals are met in order: no altar, even with a corpse in the pack, then no corpse, then an
// item of the wrong kind, then a slot with nothing to offer.
TEST(Altar, ChecksBeforeAnOffering) {
  GameState off = onTile('.', 1, 5);
  off.Player.Inventory->Add(corpseOf(MonsterRat));
  off.OfferAtAltar();
  EXPECT_EQ(off.Message, "There is no altar here.");
  EXPECT_FALSE(off.OnAltarHere());

  GameState g = atAltar();
  EXPECT_TRUE(g.OnAltarHere());
  g.OfferAtAltar();
  EXPECT_EQ(g.Message, "You have no corpse to offer. The altar waits.");
  g.Player.Inventory->Add(std::make_shared<Item>(*findTemplate("Apple")));
  g.OfferCorpseAt(0);
  EXPECT_EQ(g.Message, "That is no corpse to offer.");
  // Cleared first, because the refusal for slot 26 is silent and an old message would hide that.
  g.Message.clear();
  g.OfferCorpseAt(26);
  EXPECT_EQ(g.Message, "");
  // None of the refusals on the altar may cost a turn or start a use record for it.
  EXPECT_EQ(g.Turns(), 0);
  EXPECT_TRUE(g.CurrentLevel.AltarUses.empty());
}

TEST(Altar, TakesTheFirstCorpseWhereverItLies) {
  GameState g = atAltar();
  // Written straight into slot 7 instead of through Add, so that the search has to go on past
  // empty slots to find it.
  g.Player.Inventory->Slots[7] = corpseOf(MonsterBat);
  EXPECT_EQ(g.CorpseSlots(), std::vector<Int>{7});
  g.OfferAtAltar();
  EXPECT_FALSE(g.Player.Inventory->Slots[7]);
  EXPECT_TRUE(logged(g, "You lay the corpse upon the altar..."));
  EXPECT_EQ(g.Turns(), 1);
  // The record of an altar's uses comes into being with its first accepted offering and stores
  // what is left: 3 - 1 = 2.
  ASSERT_EQ(g.CurrentLevel.AltarUses.size(), 1u);
  EXPECT_EQ(g.CurrentLevel.AltarUses[0].Left, 2);
}

TEST(Altar, AcceptsThreeOfferingsThenFallsSilent) {
  GameState g = atAltar();
  // One corpse more than the altar accepts. Offerings take the lowest slot first, so slots 0 to 2
  // are used up and the corpse in slot 3 shows that a silent altar consumes nothing.
  for (int i = 0; i < 4; ++i) g.Player.Inventory->Slots[i] = corpseOf(MonsterWraith);  // any corpse will do
  for (int i = 0; i < 3; ++i) g.OfferAtAltar();
  EXPECT_EQ(g.Turns(), 3);
  EXPECT_EQ(altarRemaining(g.CurrentLevel, g.Player.Pos()), 0);
  g.OfferAtAltar();
  EXPECT_EQ(g.Message, "The altar has fallen silent; its power is spent.");
  EXPECT_EQ(g.Turns(), 3);
  EXPECT_TRUE(g.Player.Inventory->Slots[3]);
}

TEST(Altar, WhatTheOfferingBrings) {
  // The blessing band from 45 to 79 appears twice because its result also depends on whether a
  // weapon is wielded; without one the player is healed instead.
  const struct {
    Int lo, hi;
    bool armed;
    const char* message;
  } bands[] = {
      {0, 44, true, "A warm light fills you -- you feel hardier."},
      {45, 79, true, "Your Crutch glows -- it is blessed (+1)."},
      {45, 79, false, "Having no blade to bless, the light mends you instead."},
      {80, 99, true, "The offering is consumed, but nothing answers."},
  };
  for (const auto& b : bands) {
    const std::uint64_t seed = seedWhoseFirstRoll([&](Int r) { return r >= b.lo && r <= b.hi; });
    GameState g = atAltar(seed);
    g.Player.HitPoints = 3;
    g.Player.Inventory->Slots[0] = corpseOf(MonsterRat);
    if (b.armed) {
      Item crutch = *findTemplate("Dagger");
      // Renamed so that the message proves it uses the item's own name and not that of its
      // template.
      crutch.Name = "Crutch";
      crutch.IsEquipped = true;
      g.Player.Inventory->Slots[1] = std::make_shared<Item>(crutch);
      // The weapon pointer and the slot share one item, so an enchantment made through either is
      // seen through both.
      g.Player.Inventory->Weapon = g.Player.Inventory->Slots[1];
    }
    g.OfferCorpseAt(0);
    EXPECT_TRUE(logged(g, b.message)) << b.message << " / " << g.Message;
    // Of these outcomes, just the warm light raises the maximum, from 10 to 11; the mending light
    // must leave it at 10.
    EXPECT_EQ(g.Player.MaxHitPoints, b.lo == 0 ? 11 : 10);
    if (b.lo == 45 && b.armed) {
      EXPECT_EQ(g.Player.Inventory->Weapon->Enchant, 1);
    }
    if (b.lo == 80) {
      EXPECT_EQ(g.Player.HitPoints, 3);
    }
  }
}

// ---- Doors ---------------------------------------------------------------------------------

TEST(Door, Closing) {
  // The player stands at (2, 1) with an open door to the east at (3, 1), another to the south at
  // (2, 2) and a closed one diagonally at (3, 2). Each block builds its own game, so no door state
  // carries over.
  const std::vector<std::string> rows = {
      "######",
      "#.@'.#",
      "#.'+.#",
      "######",
  };
  {
    GameState g = gameOn(rows);
    g.CloseDoor(5, 0);  // reduced to one step east
    EXPECT_EQ(g.CurrentLevel.At(3, 1), DOOR);
    EXPECT_EQ(g.Message, "You close the door.");
    EXPECT_EQ(g.Turns(), 1);
    // The grid is indexed row first, so this is x 4, y 1, the cell just behind the door. It turns
    // dark only if sight is worked out again after the tile changes.
    EXPECT_FALSE(g.visible[1][4]);  // the closed door cuts the view at once
  }
  const struct {
    Int dx, dy;
    const char* message;
  } refusals[] = {
      {0, 0, "Close a door in which direction?"},
      {-1, 0, "There is no door to close there."},
      {1, 1, "There is no door to close there."},  // already closed
  };
  for (const auto& r : refusals) {
    GameState g = gameOn(rows);
    g.CloseDoor(r.dx, r.dy);
    EXPECT_EQ(g.Message, r.message);
    EXPECT_EQ(g.Turns(), 0);
  }
  {
    GameState g = gameOn(rows);
    // From the corner, a step of (-1, -1) leaves the map, which has its own wording, distinct from
    // a map cell without an open door.
    g.Player.X = 0;
    g.Player.Y = 0;
    g.CloseDoor(-1, -1);
    EXPECT_EQ(g.Message, "There is no door there.");
  }
  {
    GameState g = gameOn(rows);
    // A monster in the doorway keeps the door open, whereas the dagger in the next block does not
    // stop it from closing.
    g.CurrentLevel.Monsters.push_back(core_test::monsterAt(MonsterRat, 3, 1));
    g.CloseDoor(1, 0);
    EXPECT_EQ(g.Message, "Something is in the way of the door.");
    EXPECT_EQ(g.CurrentLevel.At(3, 1), DOOR_OPEN);
  }
  {
    GameState g = gameOn(rows);
    g.CurrentLevel.Items.push_back(PlacedItem{*findTemplate("Dagger"), {2, 2}, 0, false});
    g.CloseDoor(0, 1);
    EXPECT_EQ(g.CurrentLevel.At(2, 2), DOOR);
  }
  {
    GameState g = gameOn(rows);
    // Death is checked before anything else, so not even a refusal is logged.
    g.Player.Dead = true;
    g.CloseDoor(1, 0);
    EXPECT_EQ(g.CurrentLevel.At(3, 1), DOOR_OPEN);
    EXPECT_TRUE(g.messages.empty());
  }
}

// ---- Corpses -------------------------------------------------------------------------------

TEST(Corpse, Shape) {
  const Item rat = makeCorpse(MonsterRat, 12);
  EXPECT_EQ(rat.Name, "rat corpse");
  EXPECT_EQ(rat.Kind, ItemFood);
  EXPECT_TRUE(rat.IsCorpse);
  EXPECT_EQ(rat.Nutrition, 136);
  // The second argument of makeCorpse is the turn of death, from which the age of the corpse is
  // later reckoned.
  EXPECT_EQ(rat.SpawnTurn, 12);
  EXPECT_EQ(rat.Glyph, U'%');
  EXPECT_EQ(makeCorpse(MonsterTroll, 0).Nutrition, 500);
  const Item glob = makeSlimeGlob();
  EXPECT_EQ(glob.Name, "slime glob");
  EXPECT_EQ(glob.Kind, ItemCurio);
  EXPECT_EQ(glob.Effect, EffectAcid);
}

TEST(Corpse, WhatADyingMonsterLeaves) {
  for (const bool leaves : {true, false}) {
    // Rolls 0 to 54 leave a corpse, a chance of 55 in 100. Comparing with the flag lets one
    // predicate find a seed for either side of the threshold.
    const std::uint64_t seed = seedWhoseFirstRoll([&](Int r) { return (r <= 54) == leaves; });
    GameState g = gameOn(kFountain, 1, seed);
    g.turns = 30;
    g.dropCorpse(MonsterOrc, {1, 1});
    ASSERT_EQ(g.CurrentLevel.Items.size(), leaves ? 1u : 0u);
    if (leaves) {
      EXPECT_EQ(g.CurrentLevel.Items[0].Item.Name, "orc corpse");
      EXPECT_EQ(g.CurrentLevel.Items[0].Item.SpawnTurn, 30);
      EXPECT_EQ(g.CurrentLevel.Items[0].Position, (Position{1, 1}));
    }
  }
  GameState g = gameOn(kFountain);
  g.dropCorpse(MonsterGreenSlime, {1, 1});
  ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
  EXPECT_EQ(g.CurrentLevel.Items[0].Item.Name, "slime glob");

  // A cell already holding an item takes nothing more, and no roll is made.
  g.CurrentLevel.Items[0].Item = *findTemplate("Dagger");
  // The generator is copied by value to remember its position. Later both sides are copied again
  // and their next outputs compared, which shows that the two blocked drops drew nothing.
  const RandGen before = *g.rng;
  g.dropCorpse(MonsterGreenSlime, {1, 1});
  g.dropCorpse(MonsterRat, {1, 1});
  EXPECT_EQ(g.CurrentLevel.Items.size(), 1u);
  RandGen a = before, b = *g.rng;
  EXPECT_EQ(a.Uint64(), b.Uint64());

  GameState noRng = gameOn(kFountain);
  // Without a generator nothing is dropped, not even the slime's glob.
  noRng.rng.reset();
  noRng.dropCorpse(MonsterGreenSlime, {1, 1});
  EXPECT_TRUE(noRng.CurrentLevel.Items.empty());
}

TEST(Corpse, InedibleIsRefusedEveryTime) {
  GameState g = gameOn(kFountain);
  // Repeated because a refusal must not wear off. Hunger stays at its starting 650, so no
  // nutrition slips through either.
  for (int i = 0; i < 3; ++i) {
    const auto [msg, eaten] = g.eatItem(makeCorpse(MonsterStoneGolem, 0));
    EXPECT_FALSE(eaten);
    EXPECT_EQ(msg, "You can't bring yourself to eat the stone golem corpse.");
  }
  EXPECT_EQ(g.Player.Hunger, 650);
}

TEST(Corpse, RotsAfterSixtyTurns) {
  GameState g = gameOn(kFountain);
  const Item rat = makeCorpse(MonsterRat, 100);
  // The corpse dates from turn 100: at 159 its age is 59 and it is still fresh, at 160 it is 60
  // and rotten.
  g.turns = 159;
  EXPECT_FALSE(corpseRotten(rat, g.turns));
  g.turns = 160;
  const auto [msg, eaten] = g.eatCorpse(rat);
  EXPECT_TRUE(eaten);
  EXPECT_EQ(msg, "The rat corpse is rotten -- you feel sick.");
  EXPECT_EQ(g.Player.HitPoints, 7);
  // Rotten meat counts as eaten but feeds nothing; it only costs hit points, and from 2 that is
  // fatal.
  EXPECT_EQ(g.Player.Hunger, 650);
  g.Player.HitPoints = 2;
  g.eatCorpse(rat);
  EXPECT_EQ(g.DeathCause(), "rotten food");
}

TEST(Corpse, AFreshBatMayMakeThePlayerIll) {
  for (const bool ill : {true, false}) {
    // Rolls 0 to 34 mean disease. At turn 10 the corpse is well short of 60 turns old, so the
    // rotten branch cannot interfere.
    const std::uint64_t seed = seedWhoseFirstRoll([&](Int r) { return (r < 35) == ill; });
    GameState g = gameOn(kFountain, 1, seed);
    g.turns = 10;
    const auto [msg, eaten] = g.eatItem(makeCorpse(MonsterBat, 0));
    EXPECT_TRUE(eaten);
    if (ill) {
      EXPECT_EQ(msg, "The bat corpse was diseased -- you feel ill.");
      EXPECT_EQ(g.Player.HitPoints, 6);
      // A diseased meal gives a third of its nutrition in whole numbers: 164 / 3 is 54, so 650
      // becomes 704, against 814 for a good one.
      EXPECT_EQ(g.Player.Hunger, 650 + 164 / 3);
    } else {
      // Finding the text at position 0 is a prefix test; the rest of the message is left open.
      EXPECT_EQ(msg.rfind("You eat the bat corpse.", 0), 0u) << msg;
      EXPECT_EQ(g.Player.Hunger, 650 + 164);
    }
  }
}

TEST(Corpse, OrdinaryFoodGoesToTheMeal) {
  GameState g = gameOn(kFountain);
  Item apple = *findTemplate("Apple");
  const auto [msg, eaten] = g.eatItem(apple);
  EXPECT_TRUE(eaten);
  EXPECT_EQ(msg, "You eat the Apple. You feel satisfied.");
  // An apple is no corpse, so it skips the checks for rot and disease and adds its full 300.
  EXPECT_EQ(g.Player.Hunger, 950);
}

}  // namespace
}  // namespace tirn
