/*
 * Checks the rules of the pack: when items share a slot, how units leave it, and how the Weapon
 * and Armor references stay in step with the slots and the IsEquipped flags. The first tests drive
 * an Inventory directly through Add, Consume, Remove and wieldFrom, while later ones go through a
 * GameState so that wielding, dropping, throwing and gear wear act on the same pack. Items are
 * shared pointers, so many checks compare identity and not just contents. Tests of random wear
 * choose a seed by its first draw, which holds only if nothing draws from the generator earlier.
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

// Merging needs an item that stacks, an equal enchantment and a held item that is not equipped.
// Daggers are the only weapon here that merges; corpses do not, although ratCorpse is built from
// an Apple, which does.
TEST(Inventory, StackingRules) {
  struct Case {
    const char* what;
    ItemRef held, added;
    bool merges;
  };
  // Only the held dagger is enchanted. If it merged with a plain one, the stack could carry just
  // one bonus and one of the two would change.
  auto enchanted = [](const char* name, Int e) {
    auto it = ref(templateItem(name));
    it->Enchant = e;
    return it;
  };
  auto wielded = ref(templateItem("Dagger"));
  wielded->IsEquipped = true;
  const Case cases[] = {
      {"potions", ref(templateItem("Healing Potion")), ref(templateItem("Healing Potion")), true},
      {"different potions", ref(templateItem("Healing Potion")), ref(templateItem("Murky Potion")), false},
      {"scrolls", ref(templateItem("Scroll of Fire")), ref(templateItem("Scroll of Fire")), true},
      {"food", ref(templateItem("Apple")), ref(templateItem("Apple")), true},
      {"daggers", ref(templateItem("Dagger")), ref(templateItem("Dagger")), true},
      {"+1 dagger and +0 dagger", enchanted("Dagger", 1), ref(templateItem("Dagger")), false},
      {"wielded dagger", wielded, ref(templateItem("Dagger")), false},
      {"short swords", ref(templateItem("Short Sword")), ref(templateItem("Short Sword")), false},
      {"armour", ref(templateItem("Ring Mail")), ref(templateItem("Ring Mail")), false},
      {"corpses", ref(ratCorpse()), ref(ratCorpse()), false},
      {"curios", ref(curio("lucky coin", EffectNone)), ref(curio("lucky coin", EffectNone)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inventory inv;
    // Template items have a Count of 0, and adding a stackable one to the pack makes it 1. That is
    // why a merge of two gives 2 below.
    ASSERT_EQ(inv.Add(c.held), 0);
    const Int slot = inv.Add(c.added);
    if (c.merges) {
      EXPECT_EQ(slot, 0);
      EXPECT_EQ(inv.Slots[0]->Count, 2);
      EXPECT_EQ(inv.Slots[1], nullptr);
    } else {
      EXPECT_EQ(slot, 1);
      // An item that does not merge is stored as the same object the caller passed in, so the
      // pointers must be equal.
      EXPECT_EQ(inv.Slots[1], c.added);
    }
  }
}

TEST(Inventory, AddFillsSlotsAndStillStacksWhenFull) {
  Inventory inv;
  ASSERT_EQ(inv.Add(stackOf("Healing Potion", 2)), 0);
  // Short swords do not stack, so each one uses up a slot and the pack is full after this loop.
  // The mace then has nowhere to go, while the potion still joins slot 0 and takes it from 2 to 3.
  for (Int i = 1; i < Inventory::kSlots; ++i) ASSERT_EQ(inv.Add(ref(templateItem("Short Sword"))), i);
  EXPECT_EQ(inv.Add(ref(templateItem("Mace"))), -1);
  EXPECT_EQ(inv.Add(ref(templateItem("Healing Potion"))), 0);
  EXPECT_EQ(inv.Slots[0]->Count, 3);
  EXPECT_EQ(inv.Add(nullptr), -1);

  Inventory fresh;
  auto single = ref(templateItem("Apple"));
  fresh.Add(single);
  EXPECT_EQ(single->Count, 1);  // a stackable item in the pack always carries its count
  auto sword = ref(templateItem("Short Sword"));
  fresh.Add(sword);
  EXPECT_EQ(sword->Count, 0);
}

// Taking one from a stack of 2 hands out a separate object with a Count of 1 and leaves 1 behind.
// Taking the last one empties the slot, and a further call on the empty slot returns null.
TEST(Inventory, ConsumeTakesOneUnit) {
  Inventory inv;
  inv.Add(stackOf("Healing Potion", 2));
  ItemRef one = inv.Consume(0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Count, 1);
  EXPECT_EQ(inv.Slots[0]->Count, 1);
  EXPECT_NE(one, inv.Slots[0]);
  ItemRef last = inv.Consume(0);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(inv.Slots[0], nullptr);
  EXPECT_EQ(inv.Consume(0), nullptr);
}

TEST(Inventory, RemoveUnequips) {
  Inventory inv;
  auto sword = ref(templateItem("Short Sword"));
  auto mail = ref(templateItem("Chain Mail"));
  inv.Add(sword);
  inv.Add(mail);
  inv.Weapon = sword;
  inv.Armor = mail;
  // Add does not equip anything, so the references and flags are set by hand to match. Consume and
  // Remove must then clear both, or the player would go on fighting with a sword no longer in the
  // pack.
  sword->IsEquipped = mail->IsEquipped = true;
  EXPECT_EQ(inv.Consume(0), sword);
  EXPECT_EQ(inv.Weapon, nullptr);
  EXPECT_FALSE(sword->IsEquipped);
  EXPECT_EQ(inv.Remove(1), mail);
  EXPECT_EQ(inv.Armor, nullptr);
  EXPECT_FALSE(mail->IsEquipped);
}

// Wielding from a stack splits one unit into a free slot, so 3 daggers become 2 in slot 0 and 1 in
// slot 1. Without a free slot there is no room to split, and the whole stack is returned
// unchanged.
TEST(Inventory, WieldFromStack) {
  Inventory inv;
  inv.Add(stackOf("Dagger", 3));
  ItemRef w = inv.wieldFrom(0);
  EXPECT_EQ(inv.Slots[0]->Count, 2);
  EXPECT_EQ(inv.Slots[1], w);
  EXPECT_EQ(w->Count, 1);

  Inventory full;
  full.Add(stackOf("Dagger", 3));
  for (Int i = 1; i < Inventory::kSlots; ++i) full.Add(ref(templateItem("Mace")));
  EXPECT_EQ(full.wieldFrom(0), full.Slots[0]);
  EXPECT_EQ(full.Slots[0]->Count, 3);

  EXPECT_EQ(full.wieldFrom(1), full.Slots[1]);  // a single item is wielded as it is
}

// With no free slot a whole stack is wielded; taking one out of it (to drop, sell or throw)
// must leave the others wielded rather than lose them.
TEST(Inventory, ConsumeFromAWieldedStackKeepsTheRest) {
  GameState g = corridorGame();
  Inventory& inv = *g.Player.Inventory;
  inv.Add(stackOf("Dagger", 3));
  // Filling the pack forces ApplyItem to wield all three daggers as one stack, which the checks
  // below rely on.
  for (Int i = 1; i < Inventory::kSlots; ++i) inv.Add(ref(templateItem("Mace")));
  g.ApplyItem(0);
  ASSERT_EQ(inv.Weapon, inv.Slots[0]);
  ASSERT_EQ(inv.Weapon->Count, 3);

  g.DropItem(0);
  ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
  // The dropped dagger is split from a wielded stack, so it must not carry the equipped flag along
  // to the floor.
  EXPECT_FALSE(g.CurrentLevel.Items[0].Item.IsEquipped);
  EXPECT_EQ(inv.Weapon, inv.Slots[0]);
  EXPECT_EQ(inv.Weapon->Count, 2);

  // The throw goes along the corridor, away from the player at its left end. It takes the stack
  // from 2 to 1, and the last dagger stays wielded.
  g.ThrowItem(0, 1, 0);
  EXPECT_EQ(inv.Weapon->Count, 1);
  EXPECT_EQ(g.CurrentLevel.Items.size(), 2u);
}

TEST(Inventory, OutOfRangeSlotsOnBothEnds) {
  Inventory inv;
  // With the pack full, a null result below can come only from the range check and not from an
  // empty slot.
  for (Int i = 0; i < Inventory::kSlots; ++i) inv.Add(ref(templateItem("Mace")));
  for (Int slot : {Int{-1}, Int{-26}, Int{26}, Int{1000}}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(inv.Remove(slot), nullptr);
    EXPECT_EQ(inv.Consume(slot), nullptr);
    EXPECT_EQ(inv.wieldFrom(slot), nullptr);
  }
}

TEST(Inventory, ListingOrder) {
  Inventory inv;
  inv.Add(ref(curio("whetstone", EffectHoneWeapon)));  // 0
  inv.Add(ref(templateItem("Food Ration")));           // 1
  inv.Add(ref(templateItem("Healing Potion")));        // 2
  inv.Add(ref(ratCorpse()));                           // 3
  inv.Add(ref(templateItem("Apple")));                 // 4
  inv.Add(ref(templateItem("Scroll of Fire")));        // 5
  inv.Add(ref(templateItem("Leather Armor")));         // 6
  inv.Add(ref(templateItem("Short Sword")));           // 7
  inv.Add(ref(templateItem("Dagger")));                // 8
  inv.Add(ref(templateItem("Short Sword")));           // 9: same name keeps slot order
  std::vector<Int> slots;
  for (const OrderedSlot& s : inv.OrderedSlots()) slots.push_back(s.Slot);
  // The order is by group first: weapons, armour, potions, scrolls, food, then curios. Names
  // decide within a group, so Dagger in slot 8 precedes the short swords in 7 and 9, and Apple in
  // slot 4 precedes Food Ration in slot 1.
  EXPECT_EQ(slots, (std::vector<Int>{8, 7, 9, 6, 2, 5, 4, 1, 3, 0}));
}

TEST(Inventory, EquipDeltaComparesWithWhatIsEquipped) {
  GameState g = corridorGame();
  Inventory& inv = *g.Player.Inventory;
  Item mace = templateItem("Mace");
  Item mail = templateItem("Chain Mail");
  EXPECT_EQ(g.EquipDelta(mace), "+3");  // nothing wielded
  EXPECT_EQ(g.EquipDelta(mail), "+3");
  auto sword = ref(templateItem("Long Sword"));
  sword->IsEquipped = true;
  inv.Add(sword);
  inv.Weapon = sword;
  // Mace counts 3 and Long Sword 5, so the change is 3 - 5 = -2. The equipped sword itself gives
  // an empty text, while a second sword of the same kind gives +0.
  EXPECT_EQ(g.EquipDelta(mace), "-2");
  EXPECT_EQ(g.EquipDelta(*sword), "");
  Item other = templateItem("Long Sword");
  EXPECT_EQ(g.EquipDelta(other), "+0");
  EXPECT_EQ(g.EquipDelta(templateItem("Apple")), "");
  g.Player.Inventory = nullptr;
  EXPECT_EQ(g.EquipDelta(mace), "");
}

TEST(Inventory, SlotNamesAndEmptiness) {
  GameState g = corridorGame();
  EXPECT_TRUE(g.InventoryEmpty());
  g.Player.Inventory->Add(stackOf("Dagger", 3));
  EXPECT_FALSE(g.InventoryEmpty());
  EXPECT_EQ(g.SlotItemName(0), "Dagger (x3)");
  EXPECT_EQ(g.SlotItemName(1), "");
  EXPECT_EQ(g.SlotItemName(-1), "");
  EXPECT_EQ(g.SlotItemName(26), "");
  g.Player.Inventory = nullptr;
  EXPECT_TRUE(g.InventoryEmpty());
}

TEST(Inventory, GearWear) {
  // Draw 4 wears the weapon, draw 5 does not; the floor is -2.
  struct Case {
    Int draw, enchantBefore, enchantAfter;
  };
  const Case cases[] = {{4, 0, -1}, {0, -1, -2}, {0, -2, -2}, {5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    // corridorGame draws nothing itself, so the chosen value is the one that the wear rule sees
    // first.
    GameState g = corridorGame(seedForFirstDraw(100, c.draw));
    auto sword = ref(templateItem("Mace"));
    sword->Enchant = c.enchantBefore;
    g.Player.Inventory->Add(sword);
    g.Player.Inventory->Weapon = sword;
    g.maybeWearWeapon();
    EXPECT_EQ(sword->Enchant, c.enchantAfter);
    // The message must appear exactly when the enchantment changed, so a mace already at -2 stays
    // silent even on a draw that would wear it.
    EXPECT_EQ(logged(g, "Your Mace shows the wear of battle."), c.enchantAfter != c.enchantBefore);
  }
  GameState g = corridorGame(seedForFirstDraw(100, 1));
  auto mail = ref(templateItem("Ring Mail"));
  g.Player.Inventory->Add(mail);
  g.Player.Inventory->Armor = mail;
  g.maybeWearArmor();
  EXPECT_EQ(mail->Enchant, -1);
  EXPECT_TRUE(logged(g, "Your Ring Mail is battered and dulls."));

  // Nothing equipped: no draw at all.
  GameState bare = corridorGame(77);
  bare.maybeWearWeapon();
  bare.maybeWearArmor();
  RandGen fresh(77);
  // Equal next values show that both generators are at the same point. A draw made for missing
  // gear would shift later random results for the same seed.
  EXPECT_EQ(bare.rng->Uint64(), fresh.Uint64());
}

}  // namespace
}  // namespace tirn
