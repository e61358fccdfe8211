/*
 * Fixes the item tables, their prices, and the random choices that turn a depth into loot on a
 * map. Table tests compare exact values, while random ones either pick a seed whose first draw is
 * known or run through a fixed range of seeds, so results repeat from run to run. Placement tests
 * then build small levels by hand and check where placeItems and placeInRoom put things. Several
 * tests run a used and a fresh generator side by side, because a rule with nothing to choose must
 * leave the random sequence untouched.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/items/items.h"
#include "game/levels/placement.h"
#include "game/item_test_fixture.h"

namespace tirn {
namespace {

using namespace testing_items;

// Every template with its generation depth and its base price (the price at depth 0).
TEST(ItemCatalogue, TemplatesDepthsAndBasePrices) {
  struct Row {
    const char* name;
    ItemKind kind;
    Int minDepth;
    Int base;
  };
  // Weapon prices follow 40 + 30 per point of bonus: Dagger 70, Short Sword 100, Long Sword 190.
  // Armour rises in steps of 35, from 85 for Leather Armor to 190 for Plate Mail.
  const Row rows[] = {
      {"Healing Potion", ItemPotion, 1, 50},     {"Murky Potion", ItemPotion, 1, 54},
      {"Potion of Vigor", ItemPotion, 3, 90},    {"Potion of Vitality", ItemPotion, 4, 50},
      {"Potion of Full Healing", ItemPotion, 6, 30},
      {"Scroll of Teleportation", ItemScroll, 1, 60}, {"Scroll of Magic Mapping", ItemScroll, 1, 60},
      {"Scroll of Enchant Weapon", ItemScroll, 2, 60}, {"Scroll of Enchant Armor", ItemScroll, 2, 60},
      {"Scroll of Fire", ItemScroll, 4, 60},
      {"Dagger", ItemWeapon, 1, 70},             {"Short Sword", ItemWeapon, 1, 100},
      {"Mace", ItemWeapon, 3, 130},              {"War Hammer", ItemWeapon, 5, 160},
      {"Long Sword", ItemWeapon, 7, 190},        {"Battle Axe", ItemWeapon, 10, 220},
      {"Leather Armor", ItemArmor, 1, 85},       {"Ring Mail", ItemArmor, 3, 120},
      {"Chain Mail", ItemArmor, 5, 155},         {"Plate Mail", ItemArmor, 9, 190},
      {"Food Ration", ItemFood, 1, 13},          {"Apple", ItemFood, 1, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Item* t = findTemplate(row.name);
    // This has to stop the test on failure, since the pointer is dereferenced on the next lines.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Kind, row.kind);
    EXPECT_EQ(priceOf(0, *t), row.base);
    EXPECT_EQ(t->Count, 0);
    EXPECT_EQ(t->Enchant, 0);
    bool found = false;
    // findTemplate gives only the item, not its depth, so the row is looked up again in the five
    // lists to check minDepth.
    for (const auto* list : {&potionTemplates(), &scrollTemplates(), &weaponTemplates(), &armorTemplates(),
                             &foodTemplates()}) {
      for (const tieredItem& ti : *list) {
        if (ti.item.Name == row.name) {
          found = true;
          EXPECT_EQ(ti.minDepth, row.minDepth);
        }
      }
    }
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(findTemplate("Dagger")->Stacks);
  EXPECT_FALSE(findTemplate("Short Sword")->Stacks);
  // The colour is stored as a complete terminal escape sequence that selects foreground 208 of the
  // 256-colour palette.
  EXPECT_EQ(findTemplate("Dagger")->Color, "\x1b[38;5;208m");
}

TEST(ItemCatalogue, PriceGrowsWithDepth) {
  // Each level of depth adds a tenth of the base price: 190 * 1.5 = 285 at depth 5, and 30 * 2 =
  // 60 at depth 10.
  EXPECT_EQ(priceOf(5, templateItem("Long Sword")), 285);
  EXPECT_EQ(priceOf(10, templateItem("Potion of Full Healing")), 60);
  Item sword = templateItem("Short Sword");
  sword.Enchant = 1;  // enchantment counts through the effective bonus
  EXPECT_EQ(priceOf(0, sword), 130);
  Item worn = templateItem("Dagger");
  worn.Enchant = -3;  // base 40 - 60 is raised to 1
  // The floor of 1 applies before the depth factor, so 1 * 2 = 2. Applied after it, the result
  // would be 1.
  EXPECT_EQ(priceOf(10, worn), 2);
  EXPECT_EQ(priceOf(3, makeGold(50)), 1);
}

// Makes one pick from each of 400 seeds and collects the distinct names. Rare names could in
// principle be missed, but the seeds are fixed, so the set is the same on each run.
std::set<std::string> namesDrawn(const std::vector<tieredItem>& list, Int depth) {
  std::set<std::string> names;
  for (std::uint64_t s = 1; s <= 400; ++s) {
    RandGen r(s);
    names.insert(pickTemplate(list, depth, r).Name);
  }
  return names;
}

TEST(ItemCatalogue, TemplatesByDepth) {
  EXPECT_EQ(namesDrawn(weaponTemplates(), 1), (std::set<std::string>{"Dagger", "Short Sword"}));
  // Battle Axe has the greatest weapon depth, 10, so all six weapons are open here.
  EXPECT_EQ(namesDrawn(weaponTemplates(), 10).size(), 6u);
  EXPECT_EQ(namesDrawn(potionTemplates(), 2), (std::set<std::string>{"Healing Potion", "Murky Potion"}));
  EXPECT_TRUE(namesDrawn(potionTemplates(), 3).count("Potion of Vigor"));
}

// Both entries need a greater depth than 1, so none qualifies and the pick falls back to the Mace,
// which is both first in the list and the shallowest.
TEST(ItemCatalogue, PickTemplateFallsBackWithoutDrawing) {
  Item deep = templateItem("Mace");
  const std::vector<tieredItem> list{{deep, 5}, {templateItem("War Hammer"), 6}};
  RandGen used(7), fresh(7);
  EXPECT_EQ(pickTemplate(list, 1, used).Name, "Mace");
  EXPECT_EQ(used.Uint64(), fresh.Uint64());
}

TEST(ItemCatalogue, KindByDepthBoundaries) {
  struct Case {
    Int depth, r;
    ItemKind kind;
  };
  // The pairs sit on the edges between kinds. At depth 1 a draw up to 39 is a potion, 40 to 57 a
  // scroll, and 58 starts the weapons; from depth 4 the scrolls reach 59. At depth 3 the draw 93
  // gives food, while at depths 6 and 15 even 99 gives gold.
  const Case cases[] = {
      {1, 39, ItemPotion}, {1, 40, ItemScroll}, {1, 57, ItemScroll}, {1, 58, ItemWeapon}, {3, 72, ItemWeapon},
      {3, 73, ItemArmor},  {3, 83, ItemGold},   {3, 92, ItemGold},   {3, 93, ItemFood},   {4, 59, ItemScroll},
      {4, 60, ItemWeapon}, {6, 72, ItemArmor},  {6, 84, ItemGold},   {6, 99, ItemGold},   {7, 24, ItemPotion},
      {7, 25, ItemScroll}, {9, 45, ItemWeapon}, {15, 65, ItemArmor}, {15, 85, ItemGold},  {15, 99, ItemGold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " r " + std::to_string(c.r));
    RandGen r(seedForFirstDraw(100, c.r));
    EXPECT_EQ(rollItemKind(c.depth, r), c.kind);
  }
}

TEST(ItemCatalogue, GoldCoinsByDepth) {
  // Both upper ends fit 14 + 10 * depth: 24 at depth 1 and 164 at depth 15. The lower end stays at
  // 5.
  for (auto [depth, high] : {std::pair<Int, Int>{1, 24}, {15, 164}}) {
    Int lo = 1 << 20, hi = 0;
    // The checks want both exact ends of the range, so enough seeds are needed to hit them even
    // among the 160 amounts possible at depth 15.
    for (std::uint64_t s = 1; s <= 3000; ++s) {
      RandGen r(s);
      const Item gold = makeItem(ItemGold, depth, r);
      ASSERT_EQ(gold.Kind, ItemGold);
      lo = std::min(lo, gold.Amount);
      hi = std::max(hi, gold.Amount);
    }
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, high);
  }
  RandGen r(3);
  EXPECT_EQ(makeItem(ItemCurio, 1, r).Kind, ItemGold);  // kinds without templates make gold
}

TEST(ItemCatalogue, DisplayName) {
  struct Case {
    const char* name;
    Int enchant, count;
    const char* shown;
  };
  // A bonus is shown with its sign only when it is not 0, and a count only above 1. When both
  // appear, the bonus comes first.
  const Case cases[] = {
      {"Dagger", 1, 3, "Dagger +1 (x3)"}, {"Long Sword", -1, 0, "Long Sword -1"},
      {"Apple", 0, 1, "Apple"},           {"Apple", 0, 0, "Apple"},
      {"Apple", 0, 2, "Apple (x2)"},
  };
  for (const Case& c : cases) {
    Item it;
    it.Name = c.name;
    it.Enchant = c.enchant;
    it.Count = c.count;
    EXPECT_EQ(it.DisplayName(), c.shown);
  }
}

// A 30x10 map: room floor x 1..20, y 1..8, a vault at x 22..27, y 1..3, stairs and start in
// the room.
Level lootLevel() {
  Level lv = wallLevel(30, 10, 4);
  carve(lv, 1, 1, 20, 8);
  carve(lv, 22, 1, 27, 3);
  lv.Start = {2, 2};
  lv.StairDown = {3, 3};
  // Only the stair down gets its own tile below. The cell at (4,4) remains plain floor, so
  // placement has to avoid StairUp by its position and not by its tile, as it does with Start.
  lv.StairUp = {4, 4};
  lv.Set(3, 3, STAIR_DOWN);
  lv.Rooms = {Room{1, 1, 20, 8, RoomPlain}, Room{22, 1, 27, 3, RoomVault}};
  return lv;
}

TEST(ItemPlacement, ScattersLootAndVaultExtras) {
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    Level lv = lootLevel();
    RandGen r(seed);
    placeItems(lv, 4, r);
    const Room& vault = lv.Rooms[1];
    Int outside = 0, inVault = 0;
    std::set<std::pair<Int, Int>> cells;
    for (const PlacedItem& p : lv.Items) {
      EXPECT_TRUE(isItemFloor(lv.At(p.Position.X, p.Position.Y)));
      EXPECT_NE(p.Position, lv.Start);
      EXPECT_NE(p.Position, lv.StairUp);
      EXPECT_FALSE(p.Shop);
      // The second value of insert is false when the cell was already in the set, which catches
      // two items sharing a cell.
      EXPECT_TRUE(cells.insert({p.Position.X, p.Position.Y}).second) << "two items on one cell";
      if (vault.Contains(p.Position.X, p.Position.Y)) ++inVault;
      else ++outside;
    }
    EXPECT_LE(outside, 6);
    // The vault is also a candidate for the scattered loot, so count only what is beyond that.
    EXPECT_GE(inVault, 3);
    // Nine is the sum of at most six scattered items and the three extras for the vault.
    EXPECT_LE(static_cast<Int>(lv.Items.size()), 9);
    // The last three items are the vault's: weapons, armour or gold inside it.
    ASSERT_GE(lv.Items.size(), 3u);
    // The vault's extras are appended after the scattered loot, so they are found by counting back
    // from the end. A change in that order would break this check even if the loot itself were
    // right.
    for (std::size_t i = lv.Items.size() - 3; i < lv.Items.size(); ++i) {
      const PlacedItem& p = lv.Items[i];
      EXPECT_TRUE(vault.Contains(p.Position.X, p.Position.Y));
      const ItemKind k = p.Item.Kind;
      EXPECT_TRUE(k == ItemWeapon || k == ItemArmor || k == ItemGold);
    }
  }
}

// Items are compared index by index, so the order of placement must repeat as well as the contents
// and cells.
TEST(ItemPlacement, SameSeedSameLoot) {
  Level a = lootLevel(), b = lootLevel();
  RandGen ra(99), rb(99);
  placeItems(a, 4, ra);
  placeItems(b, 4, rb);
  ASSERT_EQ(a.Items.size(), b.Items.size());
  for (std::size_t i = 0; i < a.Items.size(); ++i) {
    EXPECT_EQ(a.Items[i].Item, b.Items[i].Item);
    EXPECT_EQ(a.Items[i].Position, b.Items[i].Position);
  }
}

TEST(ItemPlacement, NoFreeFloorMeansNoLootAndNoDraws) {
  Level lv = wallLevel(5, 3);
  lv.Set(1, 1, FLOOR);
  // The only floor cell is also the start, which may not hold loot. The vault covers the same cell
  // and two walls, so its extras have no place either.
  lv.Start = {1, 1};
  lv.Rooms = {Room{1, 1, 3, 1, RoomVault}};
  RandGen used(5), fresh(5);
  placeItems(lv, 3, used);
  EXPECT_TRUE(lv.Items.empty());
  EXPECT_EQ(used.Uint64(), fresh.Uint64());
}

TEST(ItemPlacement, PlaceInRoomUsesOnlyFreeFloor) {
  Level lv = wallLevel(6, 3);
  carve(lv, 1, 1, 3, 1);
  lv.Set(2, 1, FOUNTAIN);
  std::unordered_set<Position, PositionHash> occupied{{1, 1}};
  RandGen r(11);
  // Two items are asked for, but (1,1) is occupied and (2,1) is a fountain, which leaves only
  // (3,1). The count is an upper limit, and running out of cells is not an error.
  placeInRoom(lv, Room{1, 1, 3, 1, RoomVault}, ItemArmor, 2, occupied, r);
  ASSERT_EQ(lv.Items.size(), 1u);
  EXPECT_EQ(lv.Items[0].Position, (Position{3, 1}));
  EXPECT_EQ(lv.Items[0].Item.Kind, ItemArmor);
  // The used cell must be added to the caller's set, since that is what keeps later calls from
  // placing a second item there. The repeat call below finds no free cell and adds nothing.
  EXPECT_TRUE(occupied.count({3, 1}));
  placeInRoom(lv, Room{1, 1, 3, 1, RoomVault}, ItemArmor, 2, occupied, r);
  EXPECT_EQ(lv.Items.size(), 1u);
}

}  // namespace
}  // namespace tirn
