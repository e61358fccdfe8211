/*
 * Tests how items move between the player's pack and the floor under the player: picking up,
 * dropping, selling in a shop and eating from the ground, plus the saved auto-pickup setting. Each
 * test builds a fresh GameState with corridorGame, usually lays items in the player's cell with
 * putHere, and calls an action. It then compares the pack slots, the level's item list, the
 * messages and the turn counter. Refused actions must leave the turn counter where it was. The
 * AutoPickupFile fixture points HOME at a scratch directory, so saving preferences cannot touch
 * the user's own file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/world/game_state.h"
#include "game/items/items.h"
#include "game/files/prefs.h"
#include "game/item_test_fixture.h"

namespace tirn {
namespace {

using namespace testing_items;

// Appends to the level's list, so items get ground indices in the order of the calls. The position
// is read at the time of the call, so move the player before calling this, not after.
void putHere(GameState& g, const Item& it, Int price = 0, bool shop = false) {
  PlacedItem p;
  p.Item = it;
  p.Position = g.Player.Pos();
  p.Price = price;
  p.Shop = shop;
  g.CurrentLevel.Items.push_back(p);
}

TEST(GroundItems, PickUpGoldAndItems) {
  GameState g = corridorGame();
  putHere(g, makeGold(17));
  Item dagger = templateItem("Dagger");
  dagger.Thrown = true;
  putHere(g, dagger);
  EXPECT_EQ(g.GroundItemIndices(), (std::vector<Int>{0, 1}));
  EXPECT_EQ(g.GroundItemLabel(0), "17 gold");
  EXPECT_EQ(g.GroundItemLabel(1), "Dagger");

  EXPECT_TRUE(g.PickupItem());
  EXPECT_EQ(g.Gold(), 17);
  EXPECT_TRUE(logged(g, "You pick up 17 gold."));
  EXPECT_EQ(g.turns, 1);

  // With the gold gone, the dagger has moved down from index 1 to index 0.
  EXPECT_TRUE(g.PickupItemAt(0));
  EXPECT_TRUE(logged(g, "You pick up the Dagger."));
  ASSERT_NE(g.Player.Inventory->Slots[0], nullptr);
  EXPECT_TRUE(g.Player.Inventory->Slots[0]->Thrown);  // the copy keeps its marks
  EXPECT_TRUE(g.CurrentLevel.Items.empty());
  EXPECT_EQ(g.turns, 2);

  EXPECT_FALSE(g.PickupItem());
  EXPECT_TRUE(logged(g, "There is nothing here to pick up."));
  EXPECT_EQ(g.turns, 2);
}

TEST(GroundItems, FullPackRefusesButStillStacks) {
  GameState g = corridorGame();
  Inventory& inv = *g.Player.Inventory;
  inv.Add(stackOf("Healing Potion", 2));
  // Slot 0 already holds the potions, so the loop starts at 1. Maces do not merge into a stack, so
  // each one takes a slot and the pack ends up full.
  for (Int i = 1; i < Inventory::kSlots; ++i) inv.Add(ref(templateItem("Mace")));
  putHere(g, templateItem("Long Sword"));
  putHere(g, templateItem("Healing Potion"));

  EXPECT_FALSE(g.PickupItemAt(0));
  EXPECT_TRUE(logged(g, "Your inventory is full. (Long Sword lies here.)"));
  EXPECT_EQ(g.turns, 0);
  EXPECT_EQ(g.CurrentLevel.Items.size(), 2u);

  // The refused sword still lies at index 0, so the potion keeps index 1. It needs no free slot
  // because it joins the stack: 2 + 1 = 3.
  EXPECT_TRUE(g.PickupItemAt(1));
  EXPECT_EQ(inv.Slots[0]->Count, 3);
  EXPECT_EQ(g.turns, 1);
}

TEST(GroundItems, IndicesOutsideTheListOnBothEnds) {
  GameState g = corridorGame();
  putHere(g, ratCorpse());
  // One item makes 0 the only valid index, so 1 is the first value past the end. Every call that
  // takes a ground index has to tolerate a bad one, including removeLevelItem, whose silence is
  // checked by the list size after the loop.
  for (Int idx : {Int{-1}, Int{1}, Int{50}}) {
    SCOPED_TRACE(idx);
    EXPECT_FALSE(g.PickupItemAt(idx));
    EXPECT_EQ(g.GroundItemLabel(idx), "");
    EXPECT_FALSE(g.GroundItemIsCorpse(idx));
    g.removeLevelItem(idx);
  }
  EXPECT_TRUE(g.GroundItemIsCorpse(0));
  EXPECT_EQ(g.CurrentLevel.Items.size(), 1u);
  EXPECT_EQ(g.turns, 0);
}

TEST(GroundItems, DropPutsASingleItemOnTheFloor) {
  GameState g = corridorGame();
  Inventory& inv = *g.Player.Inventory;
  inv.Add(stackOf("Dagger", 3));
  g.ApplyItem(0);  // wields one dagger into slot 1
  ASSERT_NE(inv.Weapon, nullptr);
  // Wielding has already used a turn, so the drop is measured from here and not from zero.
  const Int turns = g.turns;

  g.DropItem(1);
  EXPECT_EQ(inv.Weapon, nullptr);
  ASSERT_EQ(g.CurrentLevel.Items.size(), 1u);
  const PlacedItem& p = g.CurrentLevel.Items[0];
  EXPECT_FALSE(p.Item.IsEquipped);
  EXPECT_TRUE(p.Item.Dropped);
  // A single item carries a Count of 0, not 1.
  EXPECT_EQ(p.Item.Count, 0);
  EXPECT_EQ(p.Position, g.Player.Pos());
  EXPECT_TRUE(logged(g, "You drop the Dagger."));
  EXPECT_EQ(g.turns, turns + 1);

  // Picked up again it joins the stack and is not wielded.
  EXPECT_TRUE(g.PickupItemAt(0));
  // Wielding left 2 daggers in the stack, and the one from the floor makes 3 again.
  EXPECT_EQ(inv.Slots[0]->Count, 3);
  EXPECT_EQ(inv.Weapon, nullptr);

  g.DropItem(0);  // one from the stack
  EXPECT_EQ(inv.Slots[0]->Count, 2);
  EXPECT_EQ(g.CurrentLevel.Items.back().Item.DisplayName(), "Dagger");

  const Int before = g.turns;
  // Slot 5 is empty while -1 and 26 are out of range, yet all three give the same message, unlike
  // ApplyItem, which answers an out-of-range slot with "Invalid item."
  for (Int slot : {Int{5}, Int{-1}, Int{26}}) {
    g.DropItem(slot);
    EXPECT_EQ(g.Message, "You have nothing in that slot.");
  }
  EXPECT_EQ(g.turns, before);
}

TEST(GroundItems, SellingInAShop) {
  struct Case {
    Item item;
    Int depth, payout;
    std::string shown;
  };
  Item corpse = ratCorpse();
  const Case cases[] = {
      {templateItem("Short Sword"), 4, 70, "Short Sword"},
      {templateItem("Food Ration"), 1, 7, "Food Ration"},
      {corpse, 1, 3, "rat corpse"},
      {makeGold(3), 1, 1, "Gold"},  // worthless things still fetch a coin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    GameState g = corridorGame();
    g.CurrentLevel.Depth = c.depth;
    // Room corners are inclusive, so x 1..4 on row 2 contains the player at (1, 2). Without this
    // room DropItem would leave the item on the floor.
    g.CurrentLevel.Rooms = {Room{1, 2, 4, 2, RoomShop}};
    // The gold case enters the pack as an ordinary item in slot 0 and is not credited as coins.
    // That is why selling it leaves exactly 1 gold, not 3 or 4.
    g.Player.Inventory->Add(ref(c.item));
    ASSERT_TRUE(g.inShop());
    g.DropItem(0);
    EXPECT_EQ(g.Gold(), c.payout);
    EXPECT_TRUE(logged(g, "You sell the " + c.shown + " for " + std::to_string(c.payout) + " gold."));
    EXPECT_TRUE(g.CurrentLevel.Items.empty());
    EXPECT_EQ(g.turns, 1);
  }
}

TEST(GroundItems, InShopIsAnyShopRoomContainingThePlayer) {
  GameState g = corridorGame();
  // The player stands at (1, 2), inside both the vault and the last shop. The search must
  // therefore go on past a containing room of another type and past a shop that lies elsewhere.
  g.CurrentLevel.Rooms = {Room{1, 2, 1, 2, RoomVault}, Room{5, 1, 8, 3, RoomShop}, Room{0, 0, 3, 4, RoomShop}};
  EXPECT_TRUE(g.inShop());
  // x 4 falls in the gap between the shop ending at x 3 and the one starting at x 5, while x 8
  // below is the last column of the second shop and still counts as inside.
  g.Player.X = 4;
  EXPECT_FALSE(g.inShop());
  g.Player.X = 8;
  EXPECT_TRUE(g.inShop());
}

TEST(GroundItems, EatingOffTheFloor) {
  GameState g = corridorGame();
  putHere(g, templateItem("Short Sword"));
  putHere(g, templateItem("Apple"));
  g.EatFromGround();  // only the top item counts
  EXPECT_EQ(g.Message, "There is nothing here to eat.");
  EXPECT_EQ(g.turns, 0);

  // Removing the sword makes the apple the first item in the cell, which is the one EatFromGround
  // looks at.
  g.CurrentLevel.Items.erase(g.CurrentLevel.Items.begin());
  g.EatFromGround();
  EXPECT_TRUE(g.CurrentLevel.Items.empty());
  EXPECT_EQ(g.turns, 1);
  EXPECT_TRUE(loggedContaining(g, "Apple"));

  putHere(g, templateItem("Apple"), 8, true);  // wares are not food for free
  g.EatFromGround();
  EXPECT_EQ(g.Message, "There is nothing here to eat.");
  EXPECT_EQ(g.CurrentLevel.Items.size(), 1u);
}

TEST(GroundItems, RefusedCorpseStaysOnTheFloor) {
  GameState g = corridorGame();
  Item golem = ratCorpse();
  golem.Name = "stone golem corpse";
  // The other corpse fields stay those of the rat. The refusal must cost neither the corpse nor a
  // turn.
  golem.CorpseKind = MonsterStoneGolem;
  putHere(g, golem);
  g.EatFromGround();
  EXPECT_EQ(g.CurrentLevel.Items.size(), 1u);
  EXPECT_EQ(g.turns, 0);
}

// HOME belongs to the whole process, so each test has to put it back or later tests would read and
// write preferences in a deleted directory.
class AutoPickupFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("tirn-items-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const char* home = std::getenv("HOME");
    // The value is copied at once because the pointer from getenv may stop being valid when setenv
    // replaces the variable.
    if (home) oldHome_ = home;
    ::setenv("HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (oldHome_.empty()) ::unsetenv("HOME");
    else ::setenv("HOME", oldHome_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // Opens the file afresh on each call, so it shows the latest save. A missing file reads as empty
  // text, which makes the search for the saved mode fail.
  std::string prefsText() const {
    std::ifstream in(dir_ / ".tirn-prefs.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::filesystem::path dir_;
  std::string oldHome_;
};

TEST_F(AutoPickupFile, CyclingAnnouncesAndSavesEachMode) {
  GameState g = corridorGame();
  struct Step {
    AutoPickupMode mode;
    const char* message;
    const char* saved;
  };
  const Step steps[] = {
      {AutoPickupNoCorpses, "Auto-pickup: ON (skip corpses).", "\"autoPickup\": 1"},
      {AutoPickupWithCorpses, "Auto-pickup: ON (with corpses).", "\"autoPickup\": 2"},
      {AutoPickupOff, "Auto-pickup: OFF.", "\"autoPickup\": 0"},
  };
  // One GameState runs through all the steps, so their order matters: the mode goes 0 to 1, 1 to
  // 2, then wraps from 2 to 0.
  for (const Step& s : steps) {
    g.CycleAutoPickup();
    EXPECT_EQ(g.AutoPickup, s.mode);
    EXPECT_EQ(g.Message, s.message);
    // The rules only mark the change; the front end writes the file it keeps.
    ASSERT_TRUE(g.PrefsChanged);
    // DefaultPrefsPath is asked for after SetUp has changed HOME, so the file lands in dir_, where
    // prefsText looks for it. Saving also clears the PrefsChanged mark, which lets the next step
    // prove that cycling sets it again.
    EXPECT_EQ(SaveChangedPrefs(g, DefaultPrefsPath()), "");
    EXPECT_FALSE(g.PrefsChanged);
    EXPECT_NE(prefsText().find(s.saved), std::string::npos) << prefsText();
  }
  EXPECT_EQ(g.turns, 0);
}

}  // namespace
}  // namespace tirn
