/*
 * Pins the exact text, page count and key letters of the inventory and ground-item screens. A test
 * puts items into slots and renders; the screen groups and orders them, splits them into pages and
 * returns the text together with a map from letter to slot index. That map belongs to the page
 * shown, while GlobalInventoryLetters letters the whole listing at once. The small helpers build
 * the escape sequences that the expected strings share.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/screens.h"

namespace tirn {
namespace {

const std::string kClear = "\x1b[2J\x1b[H";
const std::string kDim = "\x1b[38;5;240m";
const std::string kReset = "\x1b[0m";

// Enchant keeps its default here; a test that wants a bonus sets it on the slot afterwards.
ItemRef makeItem(ItemKind kind, const std::string& name, Int attack = 0, Int defense = 0) {
  auto it = std::make_shared<Item>();
  it->Kind = kind;
  it->Name = name;
  it->AttackBonus = attack;
  it->DefenseBonus = defense;
  return it;
}

GameState withPack() {
  GameState gs;
  gs.Player.Inventory = NewInventory();
  return gs;
}

// Ends without a line break because a page number may follow the title on the same line.
std::string title(const std::string& t) { return kClear + "\x1b[38;5;231m" + t + kReset; }

std::string group(const std::string& label) { return "  " + kDim + "-- " + label + " --" + kReset + "\n"; }

TEST(InventoryScreen, EmptyPackAndMissingPack) {
  GameState gs = withPack();
  gs.Player.Inventory->Gold = 12;
  auto r = InventoryScreen(gs, "=== INVENTORY ===", "Close.", 0);
  EXPECT_EQ(r.Text, title("=== INVENTORY ===") + "\n\n  (empty)\n\n\x1b[38;5;220mGold: 12" + kReset + "\n\nClose.\n");
  EXPECT_EQ(r.Pages, 1);
  EXPECT_TRUE(r.Letters.empty());
  EXPECT_TRUE(GlobalInventoryLetters(gs).empty());

  // With no pack at all the screen still renders: gold reads 0 and loses its colour, and the
  // requested page 3 falls back to the single page.
  gs.Player.Inventory.reset();
  r = InventoryScreen(gs, "=== INVENTORY ===", "Close.", 3);
  EXPECT_EQ(r.Text, title("=== INVENTORY ===") + "\n\n  (empty)\n\nGold: 0\n\nClose.\n");
  EXPECT_EQ(r.Pages, 1);
  EXPECT_TRUE(r.Letters.empty());
  EXPECT_TRUE(GlobalInventoryLetters(gs).empty());
}

TEST(InventoryScreen, GroupsInListingOrderWithEquipMarkers) {
  GameState gs = withPack();
  Inventory& inv = *gs.Player.Inventory;
  inv.Gold = 7;
  // The slots are deliberately out of listing order, so a letter map that held listing positions
  // instead of slot indices would fail below.
  inv.Slots[0] = makeItem(ItemPotion, "Healing Potion");
  inv.Slots[1] = makeItem(ItemWeapon, "Short Sword", 2);
  inv.Slots[2] = makeItem(ItemArmor, "Leather Armor", 0, 2);
  inv.Slots[3] = makeItem(ItemWeapon, "Dagger", 1);
  inv.Slots[4] = makeItem(ItemWeapon, "Mace", 2);
  inv.Slots[5] = makeItem(ItemArmor, "Ring Mail", 0, 3);
  // The equipped pointers share the very items that sit in slots 4 and 5, so both still appear in
  // the listing, with a marker instead of a comparison.
  inv.Weapon = inv.Slots[4];
  inv.Armor = inv.Slots[5];
  inv.Slots[3]->Enchant = 2;  // Dagger +2: attack 3 against the Mace's 2

  auto r = InventoryScreen(gs, "=== DROP WHICH ITEM? ===", "Pick one.", 0);
  // The bracketed number is the item's bonus with enchantment minus that of the equipped piece:
  // Dagger 1 + 2 - 2 = +1, Short Sword 2 - 2 = +0, Leather Armor 2 - 3 = -1. Within a group the
  // items run by name, and the letters carry on across group headers.
  const std::string want = title("=== DROP WHICH ITEM? ===") + "\n\n" + group("Weapons") + "    a) Dagger +2 " + kDim +
                           "(+1 if equipped)" + kReset + "\n" + "    b) Mace \x1b[38;5;77m(wielded)" + kReset + "\n" +
                           "    c) Short Sword " + kDim + "(+0 if equipped)" + kReset + "\n" + group("Armor") +
                           "    d) Leather Armor " + kDim + "(-1 if equipped)" + kReset + "\n" +
                           "    e) Ring Mail \x1b[38;5;77m(worn)" + kReset + "\n" + group("Potions") +
                           "    f) Healing Potion\n" + "\n\x1b[38;5;220mGold: 7" + kReset + "\n\nPick one.\n";
  EXPECT_EQ(r.Text, want);
  EXPECT_EQ(r.Pages, 1);
  // Values are slot indices: a is the Dagger, first in the listing but stored in slot 3. With a
  // single page the page map and the global map agree.
  const LetterMap letters{{U'a', 3}, {U'b', 4}, {U'c', 1}, {U'd', 2}, {U'e', 5}, {U'f', 0}};
  EXPECT_EQ(r.Letters, letters);
  EXPECT_EQ(GlobalInventoryLetters(gs), letters);
}

TEST(InventoryScreen, NothingEquippedComparesAgainstZero) {
  GameState gs = withPack();
  Inventory& inv = *gs.Player.Inventory;
  inv.Slots[0] = makeItem(ItemWeapon, "Dagger", 1);
  // A negative bonus against an empty armour place must keep its sign: -1 - 0 prints as -1.
  inv.Slots[1] = makeItem(ItemArmor, "Rags", 0, -1);
  const auto r = InventoryScreen(gs, "T", "F", 0);
  EXPECT_NE(r.Text.find("a) Dagger " + kDim + "(+1 if equipped)"), std::string::npos);
  EXPECT_NE(r.Text.find("b) Rags " + kDim + "(-1 if equipped)"), std::string::npos);
}

// Sixteen weapons: 15 fit under one header (16 lines), the 16th starts page 2 under a
// repeated header with the page-local letter a and the global letter p.
TEST(InventoryScreen, SixteenWeaponsMakeTwoPages) {
  GameState gs = withPack();
  Inventory& inv = *gs.Player.Inventory;
  for (int i = 0; i < 16; ++i) {
    // Slots filled in reverse name order so that listing order and slot order differ.
    const std::string name = "Sword " + std::string(1, static_cast<char>('A' + i));
    // Sword A lands in slot 15 and Sword P in slot 0.
    inv.Slots[static_cast<std::size_t>(15 - i)] = makeItem(ItemWeapon, name);
  }
  const LetterMap global = GlobalInventoryLetters(gs);
  // Stops here on a wrong size, because at() would throw for a missing letter.
  ASSERT_EQ(global.size(), 16u);
  EXPECT_EQ(global.at(U'a'), 15);
  EXPECT_EQ(global.at(U'p'), 0);

  auto first = InventoryScreen(gs, "=== INVENTORY ===", "F", 0);
  EXPECT_EQ(first.Pages, 2);
  EXPECT_EQ(first.Letters.size(), 15u);
  EXPECT_EQ(first.Letters.count(U'p'), 0u);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(first.Text.rfind(title("=== INVENTORY ===") + "  " + kDim + "(page 1/2)" + kReset + "\n\n", 0), 0u);
  // The letter o is the fifteenth, the last one used on page 1.
  EXPECT_NE(first.Text.find("    o) Sword O "), std::string::npos);
  EXPECT_EQ(first.Text.find("Sword P"), std::string::npos);
  EXPECT_NE(first.Text.find(kDim + "SPACE: next page" + kReset + "   F\n"), std::string::npos);

  auto second = InventoryScreen(gs, "=== INVENTORY ===", "F", 1);
  EXPECT_EQ(second.Pages, 2);
  // The same key means different slots in the two maps: here a is Sword P in slot 0, while the
  // global map gives a to slot 15. A key must therefore be looked up in the map that matches what
  // the player sees.
  EXPECT_EQ(second.Letters, (LetterMap{{U'a', 0}}));
  EXPECT_NE(second.Text.find("(page 2/2)"), std::string::npos);
  EXPECT_NE(second.Text.find("\n\n" + group("Weapons") + "    a) Sword P "), std::string::npos);

  // Out-of-range pages are clamped.
  EXPECT_EQ(InventoryScreen(gs, "=== INVENTORY ===", "F", 9).Text, second.Text);
  EXPECT_EQ(InventoryScreen(gs, "=== INVENTORY ===", "F", -4).Text, first.Text);
}

TEST(PaginateInventory, GroupHeadersCountTowardsSixteenLines) {
  Inventory inv;
  std::vector<OrderedSlot> order;
  // Rebuilds the shared pack and order for one case. The order simply follows the list of kinds,
  // with no sorting, so a case decides exactly where the kind changes and a new header is due.
  auto fill = [&](const std::vector<ItemKind>& kinds) {
    inv = Inventory{};
    order.clear();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      inv.Slots[i] = makeItem(kinds[i], "x");
      order.push_back({static_cast<Int>(i)});
    }
  };
  // Counts the items on each page; header lines are not part of these numbers, though they use up
  // room.
  auto sizes = [&] {
    std::vector<std::size_t> out;
    for (const auto& p : paginateInventory(inv, order)) out.push_back(p.size());
    return out;
  };
  struct Case {
    std::vector<ItemKind> kinds;
    std::vector<std::size_t> want;
  };
  // An empty listing gives one page with no items. For 26 potions the first page takes a header
  // and 15 items, and the second a header and the other 11, or 12 lines.
  std::vector<Case> cases = {
      {{}, {0}},
      {std::vector<ItemKind>(15, ItemWeapon), {15}},
      {std::vector<ItemKind>(16, ItemWeapon), {15, 1}},
      {std::vector<ItemKind>(26, ItemPotion), {15, 11}},
  };
  // 7 weapons (8 lines) + 7 armour (8 lines) fill a page exactly; one potion (2 lines) goes on.
  std::vector<ItemKind> mixed(7, ItemWeapon);
  mixed.insert(mixed.end(), 7, ItemArmor);
  cases.push_back({mixed, {14}});
  mixed.push_back(ItemPotion);
  cases.push_back({mixed, {14, 1}});
  // Alternating kinds pay a header each time: 8 items of 2 lines per page.
  std::vector<ItemKind> alternating;
  // Each item follows one of another kind and so costs a header and its own line: 8 x 2 = 16 fills
  // page 1, leaving 2 items.
  for (int i = 0; i < 10; ++i) alternating.push_back(i % 2 ? ItemScroll : ItemFood);
  cases.push_back({alternating, {8, 2}});
  for (const auto& c : cases) {
    // Must come before sizes(), which reads the pack and order that fill() leaves behind.
    fill(c.kinds);
    EXPECT_EQ(sizes(), c.want) << c.kinds.size() << " items";
  }
}

TEST(GroundItemsScreen, LettersLabelsAndEmptyList) {
  auto r = GroundItemsScreen("=== PICK UP WHICH ITEM? ===", "Done?", {"12 gold", "Apple"});
  EXPECT_EQ(r.Text, title("=== PICK UP WHICH ITEM? ===") + "\n\n    a) 12 gold\n    b) Apple\n\nDone?\n");
  // Here the values are positions in the list passed in, not inventory slots.
  EXPECT_EQ(r.Letters, (LetterMap{{U'a', 0}, {U'b', 1}}));

  r = GroundItemsScreen("=== OFFER WHICH CORPSE? ===", "Cancel.", {});
  EXPECT_EQ(r.Text, title("=== OFFER WHICH CORPSE? ===") + "\n\n  (nothing here)\n\nCancel.\n");
  EXPECT_TRUE(r.Letters.empty());

  std::vector<std::string> many;
  // The alphabet sets the limit: entries 0 to 25 get a to z, and the remaining four are not listed
  // at all.
  for (int i = 0; i < 30; ++i) many.push_back("item " + std::to_string(i));
  r = GroundItemsScreen("T", "F", many);
  EXPECT_EQ(r.Letters.size(), 26u);
  EXPECT_EQ(r.Letters.at(U'z'), 25);
  EXPECT_NE(r.Text.find("    z) item 25\n"), std::string::npos);
  EXPECT_EQ(r.Text.find("item 26"), std::string::npos);
}

}  // namespace
}  // namespace tirn
