/*
 * Tests stocking a shop when a level is made, and buying from it in play. The first tests run
 * decorateShop on small hand-carved levels and inspect the monsters and items it adds. The last
 * one skips that step, lays a priced ware under the player and buys it through the ordinary pickup
 * calls. Prices on both sides come from priceOf for the level's depth, so stocking and buying are
 * held to the same figure.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/world/game_state.h"
#include "game/items/items.h"
#include "game/levels/placement.h"
#include "game/item_test_fixture.h"

namespace tirn {
namespace {

using namespace testing_items;

// A 12x6 map with a shop room at x 2..9, y 1..4 (all floor).
Level shopLevel(Int depth) {
  Level lv = wallLevel(12, 6, depth);
  carve(lv, 2, 1, 9, 4);
  // A plain room with the same corners comes first, so the shop has to be found by its type.
  // Removing the last room then leaves a level with no shop.
  lv.Rooms = {Room{2, 1, 9, 4, RoomPlain}, Room{2, 1, 9, 4, RoomShop}};
  // The start lies inside the shop on purpose, so that keeping wares off it is really tested.
  lv.Start = {9, 4};
  return lv;
}

TEST(Shops, KeeperOnTheFirstFreeCellAndPricedWares) {
  // The choice and the placing of wares are random, so the rules are checked over many seeds.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    Level lv = shopLevel(5);
    lv.Monsters.push_back(still(MonsterRat, "rat", 2, 1));  // the top-left cell is taken
    // The rat and the apple block (2, 1) and (3, 1). Cells are searched along the row first, which
    // puts the keeper on (4, 1) and not on (2, 2).
    PlacedItem apple{templateItem("Apple"), {3, 1}};
    lv.Items.push_back(apple);
    RandGen r(seed);
    decorateShop(lv, 5, r);

    ASSERT_EQ(lv.Monsters.size(), 2u);
    const Monster& keeper = lv.Monsters[1];
    EXPECT_EQ(keeper.Kind, MonsterShopkeeper);
    EXPECT_EQ(keeper.Pos(), (Position{4, 1}));
    EXPECT_EQ(keeper.Home, (Position{4, 1}));
    EXPECT_TRUE(keeper.Peaceful);
    EXPECT_EQ(keeper.HitPoints, 60);
    EXPECT_EQ(keeper.AC, 9);
    EXPECT_EQ(keeper.ToHitBonus, 8);
    EXPECT_EQ(keeper.XPValue, 120);

    // The apple was there before and stays at index 0. It is left out of the count, and the loop
    // below starts at 1.
    const Int wares = static_cast<Int>(lv.Items.size()) - 1;
    EXPECT_GE(wares, 3);
    EXPECT_LE(wares, 5);
    for (std::size_t i = 1; i < lv.Items.size(); ++i) {
      const PlacedItem& w = lv.Items[i];
      EXPECT_TRUE(w.Shop);
      EXPECT_NE(w.Item.Kind, ItemGold);
      EXPECT_NE(w.Item.Kind, ItemFood);  // no food below depth 3
      EXPECT_EQ(w.Price, priceOf(5, w.Item));
      EXPECT_NE(w.Position, keeper.Pos());
      EXPECT_NE(w.Position, lv.Start);
      EXPECT_NE(w.Position, (Position{3, 1}));
      // Comparing each ware with those before it covers every pair, so no two wares share a cell.
      for (std::size_t j = 1; j < i; ++j) EXPECT_NE(w.Position, lv.Items[j].Position);
    }
  }
}

TEST(Shops, TwoFreeCellsGiveAKeeperAndOneWare) {
  Level lv = wallLevel(8, 3);
  // Only (1, 1) and (2, 1) are floor. The keeper takes the first, and the single cell left limits
  // the stock to one ware instead of the usual 3 to 5.
  carve(lv, 1, 1, 2, 1);
  lv.Rooms = {Room{1, 1, 2, 1, RoomShop}};
  RandGen r(4);
  decorateShop(lv, 2, r);
  ASSERT_EQ(lv.Monsters.size(), 1u);
  EXPECT_EQ(lv.Monsters[0].Pos(), (Position{1, 1}));
  ASSERT_EQ(lv.Items.size(), 1u);
  EXPECT_EQ(lv.Items[0].Position, (Position{2, 1}));
  EXPECT_TRUE(lv.Items[0].Shop);
}

TEST(Shops, NoShopOrTooSmallMeansNothing) {
  Level plain = shopLevel(2);
  plain.Rooms.pop_back();
  Level tiny = wallLevel(8, 3);
  tiny.Set(1, 1, FLOOR);
  // The room claims three cells, but only one is floor. The number of free floor cells decides,
  // not the size of the room.
  tiny.Rooms = {Room{1, 1, 3, 1, RoomShop}};
  for (Level* lv : {&plain, &tiny}) {
    // Two generators with the same seed must still agree afterwards, which proves that
    // decorateShop drew nothing. A stray draw would change everything generated later from that
    // seed.
    RandGen used(8), fresh(8);
    decorateShop(*lv, 2, used);
    EXPECT_TRUE(lv->Monsters.empty());
    EXPECT_TRUE(lv->Items.empty());
    EXPECT_EQ(used.Uint64(), fresh.Uint64());
  }
}

// The player stands on a Long Sword ware priced for depth 5.
GameState buyingGame(Int gold) {
  GameState g = corridorGame();
  g.CurrentLevel.Depth = 5;
  Item sword = templateItem("Long Sword");
  // The last value marks the item as a ware. That mark and the price are enough for the pickup
  // calls to treat it as a purchase, and no shop room is set up here.
  g.CurrentLevel.Items = {PlacedItem{sword, g.Player.Pos(), priceOf(5, sword), true}};
  g.Player.Inventory->Gold = gold;
  return g;
}

TEST(Shops, Buying) {
  // 285 is exactly the price, so buying must be allowed to empty the purse. The second game has
  // 284, one coin short.
  GameState g = buyingGame(285);
  EXPECT_EQ(g.GroundItemLabel(0), "Long Sword (285 gold)");
  EXPECT_TRUE(g.PickupItem());
  EXPECT_EQ(g.Gold(), 0);
  EXPECT_TRUE(logged(g, "You buy the Long Sword for 285 gold."));
  EXPECT_TRUE(g.CurrentLevel.Items.empty());
  ASSERT_NE(g.Player.Inventory->Slots[0], nullptr);
  EXPECT_EQ(g.Player.Inventory->Slots[0]->Name, "Long Sword");
  EXPECT_EQ(g.turns, 1);

  GameState poor = buyingGame(284);
  EXPECT_FALSE(poor.PickupItem());
  EXPECT_EQ(poor.Message, "The Long Sword costs 285 gold -- you can't afford it.");
  EXPECT_EQ(poor.Gold(), 284);
  EXPECT_EQ(poor.CurrentLevel.Items.size(), 1u);
  EXPECT_EQ(poor.turns, 0);

  // Here the player has money to spare, so the full pack is the only reason left to refuse. No
  // gold may be taken in that case.
  GameState full = buyingGame(1000);
  for (Int i = 0; i < Inventory::kSlots; ++i) full.Player.Inventory->Add(ref(templateItem("Mace")));
  EXPECT_FALSE(full.PickupItemAt(0));
  EXPECT_EQ(full.Message, "Your pack is full -- no room to buy that.");
  EXPECT_EQ(full.Gold(), 1000);
  EXPECT_EQ(full.turns, 0);
}

}  // namespace
}  // namespace tirn
