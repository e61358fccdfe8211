/*
 * Checks what ApplyItem does with each kind of item in the pack: potions, scrolls, weapons, armor,
 * food and curios. Most tests fill the inventory directly, apply a slot and then look at the
 * player, the slot, the messages and the turn counter. Several are tables of cases with a new
 * GameState per row, so no effect carries over from one row to the next. A recurring rule is that
 * an item which is used up leaves its slot null, or lowers the stack by one, without moving the
 * items in other slots.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/world/game_state.h"
#include "game/items/items.h"
#include "game/item_test_fixture.h"

namespace tirn {
namespace {

using namespace testing_items;

TEST(ItemUse, RefusedSlotsTakeNoTurn) {
  GameState g = corridorGame();
  // Slots outside the pack are told apart from an empty slot inside it: these three give "Invalid
  // item.", while slot 3 below is valid but holds nothing.
  for (Int slot : {Int{-1}, Int{26}, Int{-100}}) {
    g.ApplyItem(slot);
    EXPECT_EQ(g.Message, "Invalid item.");
  }
  g.ApplyItem(3);
  EXPECT_EQ(g.Message, "You have nothing in that slot.");
  EXPECT_EQ(g.turns, 0);
}

TEST(ItemUse, Potions) {
  struct Case {
    const char* name;
    Int hp, maxHp;
    Int wantHp, wantMax;
    const char* message;
  };
  // Healing adds 5 (10 to 15) and the murky potion takes 6 (15 to 9). Vitality raises the maximum
  // as well, from 20 to 25, so a player at full health still gains from it.
  const Case cases[] = {
      {"Healing Potion", 10, 20, 15, 20, "You quaff the Healing Potion and feel better."},
      {"Potion of Vigor", 10, 20, 20, 20, "You quaff the Potion of Vigor and feel better."},
      {"Potion of Full Healing", 3, 20, 20, 20, "You quaff the Potion of Full Healing. You feel completely restored!"},
      {"Potion of Vitality", 20, 20, 25, 25, "You quaff the Potion of Vitality. You feel more robust!"},
      {"Murky Potion", 15, 20, 9, 20, "You quaff the Murky Potion. It was poison!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameState g = corridorGame();
    g.Player.HitPoints = c.hp;
    g.Player.MaxHitPoints = c.maxHp;
    // A stack of two leaves one behind, so the test can tell that exactly one potion was drunk.
    g.Player.Inventory->Add(stackOf(c.name, 2));
    g.ApplyItem(0);
    // Regeneration at the end of the turn may add one point.
    EXPECT_GE(g.Player.HitPoints, c.wantHp);
    // With Healing, for example, 15 and 16 both pass.
    EXPECT_LE(g.Player.HitPoints, c.wantHp + 1);
    EXPECT_EQ(g.Player.MaxHitPoints, c.wantMax);
    EXPECT_TRUE(logged(g, c.message));
    EXPECT_EQ(g.Player.Inventory->Slots[0]->Count, 1);
    EXPECT_EQ(g.turns, 1);
  }
}

TEST(ItemUse, PoisonCanKill) {
  GameState g = corridorGame();
  // The poison takes 6 points, so 6 is the highest health at which it still kills.
  g.Player.HitPoints = 6;
  g.Player.Inventory->Add(ref(templateItem("Murky Potion")));
  g.ApplyItem(0);
  EXPECT_TRUE(g.Player.Dead);
  EXPECT_EQ(g.deathCause, "the poison");
  EXPECT_EQ(g.Player.Inventory->Slots[0], nullptr);
}

// Keeps hold of the very objects that equip puts in the pack, so a test can read their enchantment
// after the scroll has worked on them. A member stays null when that piece was not asked for.
struct Equipped {
  ItemRef weapon, armor;
};

// Equips gear without going through ApplyItem, so no turn passes and no message is logged. An
// equipped piece must be recorded in three places that agree: its slot, the inventory's Weapon or
// Armor reference, and its own IsEquipped flag. A null name skips that piece.
Equipped equip(GameState& g, const char* weapon, Int wEnchant, const char* armor, Int aEnchant) {
  Equipped e;
  Inventory& inv = *g.Player.Inventory;
  if (weapon) {
    e.weapon = ref(templateItem(weapon));
    e.weapon->Enchant = wEnchant;
    e.weapon->IsEquipped = true;
    inv.Add(e.weapon);
    inv.Weapon = e.weapon;
  }
  if (armor) {
    e.armor = ref(templateItem(armor));
    e.armor->Enchant = aEnchant;
    e.armor->IsEquipped = true;
    inv.Add(e.armor);
    inv.Armor = e.armor;
  }
  return e;
}

TEST(ItemUse, EnchantingScrolls) {
  struct Case {
    const char* scroll;
    const char* weapon;
    Int enchant;
    const char* armor;
    const char* message;
    Int after;
  };
  // A scroll adds 1, and the message names the item with its new value: -1 becomes 0 and shows no
  // number, 0 becomes +1. The wording depends on the value before reading. Starting below zero
  // gives the repair text, even when the result is still negative as with -2 to -1, and starting
  // at zero or above gives the sharpening or hardening text.
  const Case cases[] = {
      {"Scroll of Enchant Weapon", "Long Sword", -1, nullptr,
       "You read the Scroll of Enchant Weapon. Your Long Sword mends and gleams anew!", 0},
      {"Scroll of Enchant Weapon", "Long Sword", 0, nullptr,
       "You read the Scroll of Enchant Weapon. Your Long Sword +1 glows sharper!", 1},
      {"Scroll of Enchant Weapon", nullptr, 0, "Ring Mail",
       "You read the Scroll of Enchant Weapon, but nothing happens. (No weapon wielded.)", 0},
      {"Scroll of Enchant Armor", nullptr, -2, "Ring Mail",
       "You read the Scroll of Enchant Armor. Your Ring Mail -1 is restored to strength!", -1},
      {"Scroll of Enchant Armor", nullptr, 2, "Ring Mail", "You read the Scroll of Enchant Armor. Your Ring Mail +3 hardens!",
       3},
      {"Scroll of Enchant Armor", "Mace", 0, nullptr,
       "You read the Scroll of Enchant Armor, but nothing happens. (No armor worn.)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    GameState g = corridorGame();
    // The scroll's name decides which piece receives the starting enchantment of the row. The
    // other piece, if present, gets 0.
    const bool forWeapon = std::string(c.scroll).find("Weapon") != std::string::npos;
    Equipped e = equip(g, c.weapon, forWeapon ? c.enchant : 0, c.armor, forWeapon ? 0 : c.enchant);
    // Each row equips one piece first, so the scroll does not land in slot 0. The slot returned by
    // Add is used instead of a fixed number.
    const Int slot = g.Player.Inventory->Add(ref(templateItem(c.scroll)));
    g.ApplyItem(slot);
    EXPECT_TRUE(logged(g, c.message));
    const ItemRef& target = forWeapon ? e.weapon : e.armor;
    // The rows without matching gear have no target. For them only the message, the used-up scroll
    // and the turn are checked.
    if (target) {
      EXPECT_EQ(target->Enchant, c.after);
    }
    EXPECT_EQ(g.Player.Inventory->Slots[slot], nullptr);  // used up either way
    EXPECT_EQ(g.turns, 1);
  }
}

TEST(ItemUse, MagicMappingRevealsEveryCell) {
  GameState g = corridorGame();
  g.CurrentLevel.Seen.clear();  // a grid of the wrong shape is rebuilt first
  g.Player.Inventory->Add(ref(templateItem("Scroll of Magic Mapping")));
  g.ApplyItem(0);
  // The rebuilt grid must match the map, 5 rows of 20 cells. The sizes are asserted first because
  // the loops below would pass on an empty grid.
  ASSERT_EQ(g.CurrentLevel.Seen.size(), 5u);
  for (const auto& row : g.CurrentLevel.Seen) {
    ASSERT_EQ(row.size(), 20u);
    for (bool seen : row) EXPECT_TRUE(seen);
  }
  EXPECT_TRUE(logged(g, "You read the Scroll of Magic Mapping. The level and its treasures are revealed!"));
}

// The landing cell is not checked here, only that the scroll is announced, consumed and costs one
// turn.
TEST(ItemUse, TeleportScrollIsReadAndUsedUp) {
  GameState g = corridorGame();
  g.Player.Inventory->Add(ref(templateItem("Scroll of Teleportation")));
  g.ApplyItem(0);
  EXPECT_TRUE(logged(g, "You read the Scroll of Teleportation and blink away!"));
  EXPECT_EQ(g.Player.Inventory->Slots[0], nullptr);
  EXPECT_EQ(g.turns, 1);
}

TEST(ItemUse, FireBurnsNeighboursAndThePlayer) {
  GameState g = corridorGame();
  g.Player.X = 5;
  g.Player.MaxHitPoints = g.Player.HitPoints = 50;
  // Around the player at (5, 2), the orc, cat and bat each stand one step away and the rat four.
  // The cat has 1 hit point so that it must die, while the orc and bat have enough to survive.
  g.CurrentLevel.Monsters = {still(MonsterRat, "rat", 9, 2, 30), still(MonsterOrc, "orc", 6, 2, 100),
                             still(MonsterFeralCat, "feral cat", 4, 2, 1), still(MonsterBat, "bat", 5, 3, 50)};
  g.CurrentLevel.Monsters[2].Tame = true;
  g.CurrentLevel.Monsters[2].XPValue = 10;
  g.CurrentLevel.Monsters[3].Peaceful = true;
  g.Player.Inventory->Add(ref(templateItem("Scroll of Fire")));
  g.ApplyItem(0);

  EXPECT_TRUE(logged(g, "You read the Scroll of Fire. Flames erupt around you!"));
  EXPECT_TRUE(logged(g, "The orc is burned."));
  EXPECT_TRUE(logged(g, "The feral cat is incinerated!"));
  EXPECT_TRUE(logged(g, "The bat is burned."));
  const auto& ms = g.CurrentLevel.Monsters;
  // The dead cat is removed, which moves the bat from index 3 to index 2. The names are checked
  // along with the indices for that reason.
  ASSERT_GE(ms.size(), 3u);
  EXPECT_EQ(ms[0].Name, "rat");
  EXPECT_EQ(ms[0].HitPoints, 30);  // not adjacent
  EXPECT_EQ(ms[1].Name, "orc");
  // A burn costs a monster between 2 and 12 points.
  EXPECT_GE(ms[1].HitPoints, 100 - 12);
  EXPECT_LE(ms[1].HitPoints, 100 - 2);
  EXPECT_TRUE(ms[1].Peaceful);
  EXPECT_EQ(ms[2].Name, "bat");
  // The burned cat was tame: its 10 experience points are paid out, but it does not count as a
  // kill.
  EXPECT_EQ(g.Player.Experience, 10);
  EXPECT_EQ(g.kills, 0);
  EXPECT_TRUE(g.CurrentLevel.Items.empty());  // nothing left behind
  ASSERT_EQ(g.lastFire.size(), 1u);
  // The recorded blast is centred on the player's own cell, and its radius of 1 agrees with who
  // was burned: the neighbours at distance 1 but not the rat at distance 4.
  EXPECT_EQ(g.lastFire[0].Center, (Position{5, 2}));
  EXPECT_EQ(g.lastFire[0].Radius, 1);
  // The reader is burned too, losing 1 to 3 points by the end of the turn.
  EXPECT_GE(g.Player.HitPoints, 47);
  EXPECT_LE(g.Player.HitPoints, 49);
}

TEST(ItemUse, WieldingAndWearing) {
  GameState g = corridorGame();
  Inventory& inv = *g.Player.Inventory;
  inv.Add(stackOf("Dagger", 3));
  inv.Add(ref(templateItem("Mace")));
  inv.Add(ref(templateItem("Leather Armor")));
  inv.Add(ref(templateItem("Chain Mail")));

  g.ApplyItem(0);
  EXPECT_EQ(inv.Slots[0]->Count, 2);
  // The four items fill slots 0 to 3, so the dagger split off the stack goes into slot 4, the
  // first free one. Weapon must refer to that same object, not to a copy.
  ASSERT_EQ(inv.Weapon, inv.Slots[4]);
  EXPECT_TRUE(inv.Weapon->IsEquipped);
  EXPECT_TRUE(logged(g, "You wield the Dagger."));

  g.ApplyItem(1);
  EXPECT_EQ(inv.Weapon, inv.Slots[1]);
  // Switching weapons clears the flag on the old one but leaves it in its slot. The mace is a
  // single item, so it is wielded where it lies and nothing is split off.
  EXPECT_FALSE(inv.Slots[4]->IsEquipped);
  g.ApplyItem(1);  // wielding it again still takes a turn
  EXPECT_EQ(g.turns, 3);

  g.ApplyItem(2);
  g.ApplyItem(3);
  EXPECT_EQ(inv.Armor, inv.Slots[3]);
  EXPECT_FALSE(inv.Slots[2]->IsEquipped);
  EXPECT_TRUE(logged(g, "You don the Chain Mail."));
  // Three turns for the weapons and one for each armor make 5. Changing armor follows the same
  // rule as changing weapons: the old piece stays in the pack, unflagged.
  EXPECT_EQ(g.turns, 5);
}

TEST(ItemUse, EatingFromThePack) {
  GameState g = corridorGame();
  g.Player.Inventory->Add(stackOf("Apple", 2));
  g.ApplyItem(0);
  // Food comes off the stack one at a time, like potions.
  EXPECT_EQ(g.Player.Inventory->Slots[0]->Count, 1);
  EXPECT_EQ(g.turns, 1);
}

TEST(ItemUse, Curios) {
  struct Case {
    ItemEffect effect;
    bool withGear;
    const char* message;  // exact, or the start when it holds a random number
    bool usedUp;
  };
  // A mending or honing charm is kept when there is nothing to work on. The blinding and kindling
  // ones are spent even with no monster near. Where gear is present it starts at 0, so the +1 in
  // the message is the result of the charm.
  const Case cases[] = {
      {EffectMendArmor, false, "You fuss with the charm, but you're wearing no armor to mend.", false},
      {EffectMendArmor, true, "You work the charm into your Ring Mail +1 -- it holds a little better.", true},
      {EffectHoneWeapon, false, "You grip the charm, but you have no weapon to work.", false},
      {EffectHoneWeapon, true, "You rework your Mace +1 with the charm -- its edge trues up.", true},
      {EffectNone, true, "You turn the charm over in your hands. Just a keepsake.", false},
      {EffectBlind, false, "You fling the charm into empty air.", true},
      {EffectKindle, false, "You scatter the charm and spark it alight!", true},
      {EffectSteady, false, "You clutch the charm a moment. You feel ready.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    GameState g = corridorGame();
    if (c.withGear) equip(g, "Mace", 0, "Ring Mail", 0);
    // With gear equipped the charm lands in slot 2, otherwise in slot 0.
    const Int slot = g.Player.Inventory->Add(ref(curio("charm", c.effect)));
    g.ApplyItem(slot);
    EXPECT_TRUE(logged(g, c.message));
    EXPECT_EQ(g.Player.Inventory->Slots[slot] == nullptr, c.usedUp);
    // A turn passes exactly when the charm is used up, so trying one that does nothing is free.
    EXPECT_EQ(g.turns, c.usedUp ? 1 : 0);
  }
}

TEST(ItemUse, ScroungeBlindAndSteady) {
  GameState g = corridorGame();
  g.Player.X = 5;
  // Two rats are next to the player at x 5, and the third is three cells away. The dust must count
  // 2 and leave the third rat's Blinded at 0.
  g.CurrentLevel.Monsters = {still(MonsterRat, "rat", 6, 2), still(MonsterRat, "rat", 4, 2),
                             still(MonsterRat, "rat", 8, 2)};
  Inventory& inv = *g.Player.Inventory;
  inv.Add(ref(curio("pouch", EffectScrounge)));
  inv.Add(ref(curio("dust", EffectBlind)));
  inv.Add(ref(curio("token", EffectSteady)));

  g.ApplyItem(0);
  EXPECT_GE(g.Gold(), 3);
  EXPECT_LE(g.Gold(), 12);
  // The amount is random, so the expected text is built from the gold the player ended up with.
  // This works because the purse was empty before.
  EXPECT_TRUE(logged(g, "You rattle the pouch and scrape together " + std::to_string(g.Gold()) + " gold."));

  // The used-up pouch leaves slot 0 empty and the others do not shift, so the dust is still in
  // slot 1 and the token in slot 2.
  g.ApplyItem(1);
  EXPECT_TRUE(logged(g, "You fling the dust -- 2 nearby foe(s) claw at their eyes!"));
  EXPECT_EQ(g.CurrentLevel.Monsters[2].Blinded, 0);

  g.Player.HitPoints = 5;
  g.ApplyItem(2);
  EXPECT_TRUE(logged(g, "You clutch the token. The memory steadies your hands."));
  // The token restores at least 3 points. There is no upper bound here, which leaves room for
  // regeneration at the end of the turn.
  EXPECT_GE(g.Player.HitPoints, 5 + 3);
  EXPECT_TRUE(g.InventoryEmpty());
}

TEST(ItemUse, SlimeGlobWithoutWeaponStaysInThePack) {
  GameState g = corridorGame();
  g.Player.Inventory->Add(ref(curio("slime glob", EffectAcid)));
  g.ApplyItem(0);
  EXPECT_NE(g.Player.Inventory->Slots[0], nullptr);
  EXPECT_EQ(g.turns, 0);
}

}  // namespace
}  // namespace tirn
