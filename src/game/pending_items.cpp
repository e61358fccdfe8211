// Placeholders for rules not written yet, so that other areas link meanwhile.
// Each body moves to its real file when that area is written; this file then goes away.
#include "game/game_state.h"
#include "game/placement.h"

namespace tirn {

bool GameState::PickupItem() { return false; }
bool GameState::PickupItemAt(Int) { return false; }
void GameState::EatFromGround() {}
void GameState::DropItem(Int) {}
void GameState::CycleAutoPickup() {}
std::vector<Int> GameState::GroundItemIndices() const { return {}; }
std::string GameState::GroundItemLabel(Int) const { return ""; }
bool GameState::GroundItemIsCorpse(Int) const { return false; }
std::string GameState::SlotItemName(Int) const { return ""; }
bool GameState::InventoryEmpty() const { return true; }
std::string GameState::EquipDelta(const Item&) const { return ""; }
void GameState::ApplyItem(Int) {}
void GameState::ThrowItem(Int, Int, Int) {}
bool GameState::tryThrowback(Monster&) { return false; }
bool GameState::inShop() const { return false; }
Int GameState::itemIndexAtPlayer() const { return -1; }
void GameState::removeLevelItem(Int) {}
void GameState::maybeWearWeapon() {}
void GameState::maybeWearArmor() {}
std::string Item::DisplayName() const { return Name; }
Int Inventory::Add(ItemRef) { return -1; }
ItemRef Inventory::Remove(Int) { return nullptr; }
ItemRef Inventory::Consume(Int) { return nullptr; }
ItemRef Inventory::wieldFrom(Int) { return nullptr; }
std::vector<OrderedSlot> Inventory::OrderedSlots() const { return {}; }
void placeItems(Level&, Int, RandGen&) {}
void decorateShop(Level&, Int, RandGen&) {}

}  // namespace tirn
