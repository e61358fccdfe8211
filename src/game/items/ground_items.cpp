// Items on the floor: picking up (buying in a shop), dropping (selling in a shop), eating off
// the floor, the labels of floor items and the auto-pickup mode.
#include <memory>
#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/items/items.h"

namespace tirn {

// Returns the lowest index when several items share the player's cell, and -1 when there is none.
Int GameState::itemIndexAtPlayer() const {
  const Position here = Player.Pos();
  for (std::size_t i = 0; i < CurrentLevel.Items.size(); ++i) {
    if (CurrentLevel.Items[i].Position == here) return static_cast<Int>(i);
  }
  return -1;
}

std::vector<Int> GameState::GroundItemIndices() const {
  std::vector<Int> out;
  const Position here = Player.Pos();
  for (std::size_t i = 0; i < CurrentLevel.Items.size(); ++i) {
    if (CurrentLevel.Items[i].Position == here) out.push_back(static_cast<Int>(i));
  }
  return out;
}

// Erasing shifts every later item down by one, so indices collected earlier, as by
// GroundItemIndices, no longer match past this point. An index out of range is ignored.
void GameState::removeLevelItem(Int idx) {
  auto& items = CurrentLevel.Items;
  if (idx < 0 || idx >= static_cast<Int>(items.size())) return;
  items.erase(items.begin() + idx);
}

bool GameState::inShop() const {
  for (const Room& r : CurrentLevel.Rooms) {
    if (r.Kind == RoomShop && r.Contains(Player.X, Player.Y)) return true;
  }
  return false;
}

std::string GameState::GroundItemLabel(Int idx) const {
  const auto& items = CurrentLevel.Items;
  if (idx < 0 || idx >= static_cast<Int>(items.size())) return "";
  const PlacedItem& p = items[idx];
  // Gold is tested before the shop flag, so it is labelled by amount and never with a price.
  if (p.Item.Kind == ItemGold) return std::to_string(p.Item.Amount) + " gold";
  if (p.Shop) return p.Item.DisplayName() + " (" + std::to_string(p.Price) + " gold)";
  return p.Item.DisplayName();
}

bool GameState::GroundItemIsCorpse(Int idx) const {
  const auto& items = CurrentLevel.Items;
  if (idx < 0 || idx >= static_cast<Int>(items.size())) return false;
  return items[idx].Item.IsCorpse;
}

// Takes one floor item by index, by one of three routes: gold, purchase or plain pickup. Each
// refusal returns false before endTurn, so a failed attempt costs no turn and leaves the item on
// the floor.
bool GameState::PickupItemAt(Int idx) {
  auto& items = CurrentLevel.Items;
  if (idx < 0 || idx >= static_cast<Int>(items.size())) return false;
  if (!Player.Inventory) return false;
  Inventory& inv = *Player.Inventory;
  // A copy, not a reference: removeLevelItem erases the element, and the messages after it still
  // read the name, price and amount.
  const PlacedItem placed = items[idx];

  if (placed.Item.Kind == ItemGold) {
    inv.Gold += placed.Item.Amount;
    removeLevelItem(idx);
    note("You pick up " + std::to_string(placed.Item.Amount) + " gold.");
  } else if (placed.Shop) {
    const std::string name = placed.Item.DisplayName();
    if (inv.Gold < placed.Price) {
      note("The " + name + " costs " + std::to_string(placed.Price) + " gold -- you can't afford it.");
      return false;
    }
    // A negative result means the pack had no room. Adding comes after the price check and before
    // payment, so a player who is short of gold gets nothing and one with a full pack pays
    // nothing.
    if (inv.Add(std::make_shared<Item>(placed.Item)) < 0) {
      note("Your pack is full -- no room to buy that.");
      return false;
    }
    inv.Gold -= placed.Price;
    removeLevelItem(idx);
    note("You buy the " + name + " for " + std::to_string(placed.Price) + " gold.");
  } else {
    if (inv.Add(std::make_shared<Item>(placed.Item)) < 0) {
      note("Your inventory is full. (" + placed.Item.Name + " lies here.)");
      return false;
    }
    removeLevelItem(idx);
    note("You pick up the " + placed.Item.Name + ".");
  }
  endTurn();
  return true;
}

bool GameState::PickupItem() {
  const Int idx = itemIndexAtPlayer();
  if (idx < 0) {
    note("There is nothing here to pick up.");
    return false;
  }
  return PickupItemAt(idx);
}

// Looks only at the item itemIndexAtPlayer picks. An empty cell, something other than food and
// unpaid shop goods all end in the same message, without using a turn.
void GameState::EatFromGround() {
  const Int idx = itemIndexAtPlayer();
  if (idx >= 0) {
    const PlacedItem placed = CurrentLevel.Items[idx];
    if (placed.Item.Kind == ItemFood && !placed.Shop) {
      auto [msg, eaten] = eatItem(placed.Item);
      note(msg);
      // An inedible corpse stays on the floor and the turn is not spent.
      if (!eaten) return;
      // The meal may have logged or changed things, but nothing else removes floor items, so
      // the index still names the same item.
      removeLevelItem(idx);
      endTurn();
      return;
    }
  }
  note("There is nothing here to eat.");
}

void GameState::DropItem(Int slotIdx) {
  // A missing inventory and an empty slot both give null here, so past the check below
  // Player.Inventory is known to exist.
  ItemRef item = Player.Inventory ? Player.Inventory->Consume(slotIdx) : nullptr;
  if (!item) {
    note("You have nothing in that slot.");
    return;
  }
  item->Count = 0;
  if (inShop()) {
    // Half the price at this depth, rounded down: 25 pays 12. A price of 1 would halve to 0, so
    // the payout is raised to 1. The sold item is not placed on the floor.
    Int payout = priceOf(CurrentLevel.Depth, *item) / 2;
    if (payout < 1) payout = 1;
    Player.Inventory->Gold += payout;
    note("You sell the " + item->DisplayName() + " for " + std::to_string(payout) + " gold.");
  } else {
    // Set before the copy below so that the floor item carries the mark.
    item->Dropped = true;
    PlacedItem p;
    p.Item = *item;
    p.Position = Player.Pos();
    // Unlike dropCorpse, this does not look for an item already on the cell, so several can lie
    // together.
    CurrentLevel.Items.push_back(std::move(p));
    note("You drop the " + item->DisplayName() + ".");
  }
  endTurn();
}

// Steps to the next mode, with 2 wrapping to 0. The second remainder handles negatives, since %
// keeps the sign of its left operand: a stored -5 gives -4 % 3 = -1, then 2. Switching modes takes
// no turn.
void GameState::CycleAutoPickup() {
  // Kept within 0..2 even if a damaged save left a value outside the three modes.
  const Int next = ((static_cast<Int>(AutoPickup) + 1) % 3 + 3) % 3;
  AutoPickup = static_cast<AutoPickupMode>(next);
  switch (AutoPickup) {
    case AutoPickupNoCorpses: note("Auto-pickup: ON (skip corpses)."); break;
    case AutoPickupWithCorpses: note("Auto-pickup: ON (with corpses)."); break;
    default: note("Auto-pickup: OFF."); break;
  }
  PrefsChanged = true;
}

}  // namespace tirn
