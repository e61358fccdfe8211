/*
 * Checks one step of the player and everything that can follow from it. MovePlayer first deals
 * with what stands in the way, such as a wall, a closed door, a tame cat or an enemy, and then
 * with what lies on the entered cell: lava, gold, goods, the quest item or a feature worth a
 * message. Its result says whether an action was made, not whether the position changed. The last
 * cases cover teleporting, which shares the arrival rules but draws from a stream of its own.
 */
#include <gtest/gtest.h>

#include "game/core_fixture.h"
#include "game/items/corpses.h"
#include "game/items/items.h"
#include "game/world/movement.h"

namespace tirn {
namespace {

using core_test::gameOn;
using core_test::logged;

// The player starts at (3, 1). The closed door at (8, 1) leads to (9, 1), a floor cell on the very
// edge of the map with no wall behind it, which the edge and sight checks below rely on.
const std::vector<std::string> kHall = {
    "##########",
    "#..@....+.",
    "#.......'#",
    "##########",
};

// The player's steps in these tests should meet only what the test put there.
GameState quietGame(const std::vector<std::string>& rows = kHall, Int depth = 1) {
  GameState g = gameOn(rows, depth);
  // With no generator, events that need a roll are skipped, so the messages and positions are
  // exact.
  g.rng.reset();
  return g;
}

TEST(Movement, StepMovesOneCellAndEndsTheTurn) {
  GameState g = quietGame();
  // Clears sounds queued during setup, so that the footstep is the only one left to find.
  g.TakeSoundNames();
  EXPECT_TRUE(g.MovePlayer(1, 1));
  EXPECT_EQ(g.Player.Pos(), (Position{4, 2}));
  EXPECT_EQ(g.Turns(), 1);
  EXPECT_EQ(g.Player.FacingDX, 1);
  EXPECT_EQ(g.Player.FacingDY, 1);
  EXPECT_EQ(g.TakeSoundNames(), std::vector<std::string>{"footstep"});
  // Row first: this is the new cell (4, 2), seen because sight is refreshed after the step.
  EXPECT_TRUE(g.visible[2][4]);
}

TEST(Movement, WallCostsNothingButTurnsThePlayer) {
  GameState g = quietGame();
  EXPECT_FALSE(g.MovePlayer(0, -1));
  EXPECT_EQ(g.Player.Pos(), (Position{3, 1}));
  EXPECT_EQ(g.Turns(), 0);
  EXPECT_EQ(g.Message, "Blocked.");
  // Facing is set before the way is tested, so even a blocked step turns the player.
  EXPECT_EQ(g.Player.FacingDX, 0);
  EXPECT_EQ(g.Player.FacingDY, -1);
}

TEST(Movement, UndefinedTileBlocksAndTheMapEdgeIsSilent) {
  GameState g = quietGame();
  // A tile number without a definition has to count as solid, just like a wall.
  g.CurrentLevel.Set(4, 1, 42);
  EXPECT_FALSE(g.MovePlayer(1, 0));
  EXPECT_EQ(g.Message, "Blocked.");

  // From the last column the next step leaves the map. That is refused like a wall, but without a
  // message.
  g.Player.X = 9;
  g.Player.Y = 1;
  g.Message.clear();
  EXPECT_FALSE(g.MovePlayer(1, 0));
  EXPECT_TRUE(g.Message.empty());
  EXPECT_EQ(g.Turns(), 0);
}

TEST(Movement, ClosedDoorOpensOnTheFirstBumpAndIsPassedOnTheSecond) {
  GameState g = quietGame();
  g.Player.X = 7;
  // Opening the door uses up the turn, so the call returns true although the player stays at (7,
  // 1).
  EXPECT_TRUE(g.MovePlayer(1, 0));
  EXPECT_EQ(g.Player.Pos(), (Position{7, 1}));
  EXPECT_EQ(g.CurrentLevel.At(8, 1), DOOR_OPEN);
  EXPECT_EQ(g.Message, "You open the door.");
  EXPECT_EQ(g.Turns(), 1);
  EXPECT_TRUE(g.visible[1][9]);  // sight goes through the opened door at once
  EXPECT_TRUE(g.MovePlayer(1, 0));
  EXPECT_EQ(g.Player.Pos(), (Position{8, 1}));
}

TEST(Movement, DeadPlayerDoesNothing) {
  GameState g = quietGame();
  // Both stepping and waiting must check for death before they log anything or count a turn.
  g.Player.Dead = true;
  EXPECT_FALSE(g.MovePlayer(1, 0));
  g.Wait();
  EXPECT_EQ(g.Turns(), 0);
  EXPECT_EQ(g.Player.Pos(), (Position{3, 1}));
  EXPECT_TRUE(g.messages.empty());
}

TEST(Movement, WaitPassesATurn) {
  GameState g = quietGame();
  g.Wait();
  EXPECT_EQ(g.Turns(), 1);
  EXPECT_EQ(g.Message, "You wait.");
}

TEST(Movement, WalkingIntoATameCatSwapsPlaces) {
  GameState g = quietGame();
  g.CurrentLevel.Monsters.push_back(core_test::tameCatAt(4, 1));
  EXPECT_TRUE(g.MovePlayer(1, 0));
  EXPECT_EQ(g.Player.Pos(), (Position{4, 1}));
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 1u);
  EXPECT_EQ(g.CurrentLevel.Monsters[0].Pos(), (Position{3, 1}));
  // Full hit points show that the cat was moved aside and not attacked; it takes the cell the
  // player has just left.
  EXPECT_EQ(g.CurrentLevel.Monsters[0].HitPoints, monsterTemplate(MonsterFeralCat).HitPoints);
  EXPECT_EQ(g.Turns(), 1);
}

TEST(Movement, WalkingIntoAHostileAttacksIt) {
  // Built with gameOn directly, so the generator that quietGame removes is still there for the
  // fight.
  GameState g = gameOn(kHall);
  g.CurrentLevel.Monsters.push_back(core_test::monsterAt(MonsterRat, 4, 1));
  EXPECT_TRUE(g.MovePlayer(1, 0));
  EXPECT_EQ(g.Player.Pos(), (Position{3, 1}));
  EXPECT_EQ(g.Turns(), 1);
  // The player's own blow is recorded first, ahead of any answer from the rat, so entry 0 points
  // at the rat's cell.
  ASSERT_FALSE(g.LastAttacks().empty());
  EXPECT_EQ(g.LastAttacks()[0].To, (Position{4, 1}));
}

TEST(Movement, LavaIsWalkableAndBurnsAtTheEndOfTheTurn) {
  GameState g = quietGame({"#####", "#@~.#", "#####"});
  EXPECT_TRUE(g.MovePlayer(1, 0));
  EXPECT_EQ(g.Player.Pos(), (Position{2, 1}));
  EXPECT_EQ(g.Player.HitPoints, 2);
  // The cause of death stays empty while the player lives, even after the burn has left 2 hit
  // points.
  EXPECT_EQ(g.DeathCause(), "");
  EXPECT_TRUE(logged(g, "The lava sears you!"));
}

TEST(Movement, GoldIsTakenWhateverTheMode) {
  GameState g = quietGame();
  // States the precondition: with pickup switched off, only the special rule for gold can empty
  // the cell.
  ASSERT_EQ(g.AutoPickup, AutoPickupOff);
  g.CurrentLevel.Items.push_back(PlacedItem{makeGold(12), {4, 1}, 0, false});
  EXPECT_TRUE(g.MovePlayer(1, 0));
  EXPECT_EQ(g.Gold(), 12);
  EXPECT_TRUE(g.CurrentLevel.Items.empty());
  EXPECT_EQ(g.Message, "You pick up 12 gold.");
}

TEST(Movement, AutoPickupModesAndCorpses) {
  // The same corpse is met under two modes: the first leaves it lying and merely names it, the
  // second puts it into the pack.
  const Item corpse = makeCorpse(MonsterRat, 0);
  {
    GameState g = quietGame();
    g.AutoPickup = AutoPickupNoCorpses;
    g.CurrentLevel.Items.push_back(PlacedItem{corpse, {4, 1}, 0, false});
    g.MovePlayer(1, 0);
    EXPECT_EQ(g.Message, "You see rat corpse here. Press , to pick up.");
    EXPECT_EQ(g.CurrentLevel.Items.size(), 1u);
  }
  {
    GameState g = quietGame();
    g.AutoPickup = AutoPickupWithCorpses;
    g.CurrentLevel.Items.push_back(PlacedItem{corpse, {4, 1}, 0, false});
    g.MovePlayer(1, 0);
    EXPECT_EQ(g.Message, "You pick up rat corpse.");
    EXPECT_TRUE(g.CurrentLevel.Items.empty());
    ASSERT_TRUE(g.Player.Inventory->Slots[0]);
    EXPECT_TRUE(g.Player.Inventory->Slots[0]->IsCorpse);
  }
}

TEST(Movement, LookingAtAWeaponComparesItWithTheWieldedOne) {
  GameState g = quietGame();
  Item sword = *findTemplate("Short Sword");
  g.CurrentLevel.Items.push_back(PlacedItem{sword, {4, 1}, 0, false});
  g.MovePlayer(1, 0);
  // Pickup is off by default here, so the sword is described and not taken. The figure in brackets
  // compares it with the current weapon.
  EXPECT_EQ(g.Message, "You see Short Sword (+2) here. Press , to pick up.");
}

TEST(Movement, AFullPackLeavesTheItem) {
  GameState g = quietGame();
  g.AutoPickup = AutoPickupNoCorpses;
  // Each slot gets an item of its own, leaving nowhere for the armor to go. Pickup is on, so the
  // refusal comes from the full pack and not from the mode.
  for (auto& slot : g.Player.Inventory->Slots) slot = std::make_shared<Item>(*findTemplate("Short Sword"));
  g.CurrentLevel.Items.push_back(PlacedItem{*findTemplate("Leather Armor"), {4, 1}, 0, false});
  g.MovePlayer(1, 0);
  EXPECT_EQ(g.Message, "Your pack is full -- can't pick up Leather Armor.");
  EXPECT_EQ(g.CurrentLevel.Items.size(), 1u);
}

TEST(Movement, ShopLoreComesFirstAndPricesOnTheNextItem) {
  const std::vector<std::string> shop = {
      "########",
      "#@,....#",
      "########",
  };
  GameState g = quietGame(shop);
  g.CurrentLevel.Rooms.push_back(Room{3, 1, 6, 1, RoomShop});
  g.CurrentLevel.Items.push_back(PlacedItem{*findTemplate("Dagger"), {3, 1}, 77, true});
  g.CurrentLevel.Items.push_back(PlacedItem{*findTemplate("Apple"), {4, 1}, 9, true});
  // The first step reaches (2, 1), still outside the room, which spans x 3 to 6. The second enters
  // it on the dagger's cell, where the lore takes the place of the price of 77. The third stays
  // inside, so no lore is due and the apple's price is shown.
  g.MovePlayer(1, 0);
  g.MovePlayer(1, 0);
  EXPECT_EQ(g.Message, "You enter a shop; the keeper eyes you over stocked shelves.");
  g.MovePlayer(1, 0);
  EXPECT_EQ(g.Message, "Apple -- 9 gold. Press , to buy.");
  EXPECT_EQ(g.CurrentLevel.Items.size(), 2u);
}

TEST(Movement, RoomLore) {
  EXPECT_EQ(roomLore(RoomSacredPool), "You enter the Sacred Pool; still water mirrors the ceiling.");
  EXPECT_EQ(roomLore(RoomVault), "You enter the Sealed Vault; treasure gleams here, but it is not unguarded.");
  EXPECT_EQ(roomLore(RoomTemple), "You enter a Forgotten Temple; an altar waits in silence.");
  // An empty text means that a plain room has nothing to announce.
  EXPECT_EQ(roomLore(RoomPlain), "");
}

TEST(Movement, WhatATileSays) {
  // The upward stairs are listed twice because their text depends on depth: on level 1 there is
  // nothing above to climb to.
  const struct {
    char tile;
    Int depth;
    const char* message;
  } cases[] = {
      {'>', 3, "Stairs going deeper. Press > to descend."},
      {'<', 2, "Stairs going up. Press < to ascend."},
      {'<', 1, "Surface - no stairs here."},
      {'{', 1, "A mystical fountain gurgles here. Press D to drink."},
      {'_', 1, "An ornate altar stands here. Press O to offer a corpse."},
      {'}', 1, "A dried-up fountain. Its waters are spent."},
  };
  for (const auto& c : cases) {
    GameState g = quietGame({"####", std::string("#@") + c.tile + "#", "####"}, c.depth);
    g.MovePlayer(1, 0);
    EXPECT_EQ(g.Message, c.message) << c.tile;
  }
}

TEST(Movement, SteppingOntoTheQuestItemTakesIt) {
  GameState g = quietGame({"#####", "#@*.#", "#####"});
  g.MovePlayer(1, 0);
  EXPECT_TRUE(g.Player.HasOrb);
  // Taking the item turns its cell into floor, so it cannot be taken a second time.
  EXPECT_EQ(g.CurrentLevel.At(2, 1), FLOOR);
  EXPECT_EQ(g.Message, "You grasp the Test Relic! Escape to the surface!");
}

TEST(Movement, AnItemLyingOnTheQuestItemHidesIt) {
  GameState g = quietGame({"#####", "#@*.#", "#####"});
  // Items on the cell are dealt with before the tile itself, so the quest item stays where it is
  // until the dagger is out of the way.
  g.CurrentLevel.Items.push_back(PlacedItem{*findTemplate("Dagger"), {2, 1}, 0, false});
  g.MovePlayer(1, 0);
  EXPECT_FALSE(g.Player.HasOrb);
  EXPECT_EQ(g.CurrentLevel.At(2, 1), ORB);
  EXPECT_EQ(g.Message.rfind("You see Dagger", 0), 0u) << g.Message;
}

TEST(Movement, TeleportFollowsItsOwnStream) {
  GameState g = quietGame();
  g.runSeed = 99;
  std::vector<Position> cells;
  // Cells are gathered row by row without the player's own. The order is part of the contract,
  // because the draw is an index into this list; scanning by column would pick another cell.
  for (Int y = 0; y < 4; ++y)
    for (Int x = 0; x < 10; ++x)
      if (IsWalkable(g.CurrentLevel.At(x, y)) && !(x == 3 && y == 1)) cells.push_back({x, y});
  // The seed is made from the run seed 99, depth 1, the position (3, 1) and tick 0. The game has
  // no generator here, so the target cannot have come from the ordinary stream.
  RandGen expect = NewRand(TeleportSeed(99, 1, 3, 1, 0));
  const Position want = cells[expect.Intn(static_cast<Int>(cells.size()))];

  g.teleportPlayer();
  EXPECT_EQ(g.Player.Pos(), want);
  // The tick moves on after a teleport, so another one from the same place gets a different seed.
  // The teleport itself does not end the turn.
  EXPECT_EQ(g.rngTick, 1u);
  EXPECT_EQ(g.Turns(), 0);
  EXPECT_TRUE(g.visible[want.Y][want.X]);
}

TEST(Movement, TeleportCanLandOnTheQuestItem) {
  // Just one other cell exists, which fixes the target whatever the draw, and arriving there takes
  // the quest item as walking would.
  GameState g = quietGame({"####", "#@*#", "####"});
  g.teleportPlayer();
  EXPECT_EQ(g.Player.Pos(), (Position{2, 1}));
  EXPECT_TRUE(g.Player.HasOrb);

  GameState alone = quietGame({"###", "#@#", "###"});
  alone.teleportPlayer();
  EXPECT_EQ(alone.Player.Pos(), (Position{1, 1}));
  // With nowhere to go the player stays put and the tick is not used up, so the stream for the
  // next teleport is unchanged.
  EXPECT_EQ(alone.rngTick, 0u);
}

}  // namespace
}  // namespace tirn
