// The pack: stacking, taking units out, wielding from a stack, the listing order, and the
// pack-side queries of the game state (slot names, equip comparisons, wear of equipped gear).
#include <algorithm>
#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/items/items.h"

namespace tirn {

bool validSlot(Int slot) { return slot >= 0 && slot < Inventory::kSlots; }

bool stackable(const Item& item) {
  if (item.IsCorpse) return false;
  switch (item.Kind) {
    case ItemPotion:
    case ItemScroll:
    case ItemFood: return true;
    case ItemWeapon: return item.Stacks && !item.IsEquipped;
    default: return false;
  }
}

Int quantity(const Item& item) { return item.Count < 1 ? 1 : item.Count; }

bool canStackWith(const ItemRef& a, const ItemRef& b) {
  if (!a || !b) return false;
  if (!stackable(*a) || !stackable(*b)) return false;
  return a->Kind == b->Kind && a->Name == b->Name && a->Effect == b->Effect && a->Enchant == b->Enchant;
}

Int invKindOrder(ItemKind kind) {
  switch (kind) {
    case ItemWeapon: return 0;
    case ItemArmor: return 1;
    case ItemPotion: return 2;
    case ItemScroll: return 3;
    case ItemFood: return 4;
    default: return 5;
  }
}

std::string signedDelta(Int n) { return n < 0 ? std::to_string(n) : "+" + std::to_string(n); }

// ---- Inventory ------------------------------------------------------------------------------

Int Inventory::Add(ItemRef item) {
  if (!item) return -1;
  for (Int i = 0; i < kSlots; ++i) {
    if (canStackWith(Slots[i], item)) {
      Slots[i]->Count = quantity(*Slots[i]) + quantity(*item);
      return i;
    }
  }
  for (Int i = 0; i < kSlots; ++i) {
    if (Slots[i]) continue;
    if (stackable(*item) && item->Count < 1) item->Count = 1;
    Slots[i] = std::move(item);
    return i;
  }
  return -1;
}

ItemRef Inventory::Remove(Int slot) {
  if (!validSlot(slot) || !Slots[slot]) return nullptr;
  ItemRef item = std::move(Slots[slot]);
  Slots[slot] = nullptr;
  if (Weapon == item) {
    Weapon = nullptr;
    item->IsEquipped = false;
  }
  if (Armor == item) {
    Armor = nullptr;
    item->IsEquipped = false;
  }
  return item;
}

ItemRef Inventory::Consume(Int slot) {
  if (!validSlot(slot) || !Slots[slot]) return nullptr;
  ItemRef& held = Slots[slot];
  // A stack wielded whole (wielding from a stack with no free slot) is no longer stackable,
  // but it still holds several items: only one of them leaves, so dropping, selling or
  // throwing it never loses the rest.
  if ((stackable(*held) || held->IsEquipped) && held->Count > 1) {
    auto one = std::make_shared<Item>(*held);
    one->Count = 1;
    one->IsEquipped = false;
    held->Count -= 1;
    return one;
  }
  return Remove(slot);
}

ItemRef Inventory::wieldFrom(Int slot) {
  if (!validSlot(slot)) return nullptr;
  ItemRef held = Slots[slot];
  if (!held || held->Count <= 1) return held;
  for (Int i = 0; i < kSlots; ++i) {
    if (Slots[i]) continue;
    auto one = std::make_shared<Item>(*held);
    one->Count = 1;
    held->Count -= 1;
    Slots[i] = one;
    return one;
  }
  // No room to split the stack: the whole stack is wielded as one.
  return held;
}

std::vector<OrderedSlot> Inventory::OrderedSlots() const {
  std::vector<OrderedSlot> out;
  for (Int i = 0; i < kSlots; ++i) {
    if (Slots[i]) out.push_back({i});
  }
  std::stable_sort(out.begin(), out.end(), [this](const OrderedSlot& a, const OrderedSlot& b) {
    const Item& x = *Slots[a.Slot];
    const Item& y = *Slots[b.Slot];
    const Int kx = invKindOrder(x.Kind);
    const Int ky = invKindOrder(y.Kind);
    if (kx != ky) return kx < ky;
    return x.Name < y.Name;
  });
  return out;
}

// ---- Pack queries of the game state ---------------------------------------------------------

std::string GameState::SlotItemName(Int slot) const {
  const auto& inv = Player.Inventory;
  if (!inv || !validSlot(slot) || !inv->Slots[slot]) return "";
  return inv->Slots[slot]->DisplayName();
}

bool GameState::InventoryEmpty() const {
  const auto& inv = Player.Inventory;
  if (!inv) return true;
  return std::none_of(inv->Slots.begin(), inv->Slots.end(), [](const ItemRef& s) { return s != nullptr; });
}

std::string GameState::EquipDelta(const Item& item) const {
  const auto& inv = Player.Inventory;
  if (!inv) return "";
  if (item.Kind == ItemWeapon) {
    if (item.IsEquipped || inv->Weapon.get() == &item) return "";
    const Int current = inv->Weapon ? inv->Weapon->EffectiveAttack() : 0;
    return signedDelta(item.EffectiveAttack() - current);
  }
  if (item.Kind == ItemArmor) {
    if (item.IsEquipped || inv->Armor.get() == &item) return "";
    const Int current = inv->Armor ? inv->Armor->EffectiveDefense() : 0;
    return signedDelta(item.EffectiveDefense() - current);
  }
  return "";
}

namespace {

// One wear roll for an equipped item: 5 in 100 to lose a point of enchantment, which never
// goes below -2 this way.
bool wearRoll(GameState& g, Item& item) {
  if (!g.rng) return false;
  const Int r = g.rng->Intn(100);
  if (r >= 5 || item.Enchant < -1) return false;
  item.Enchant -= 1;
  return true;
}

}  // namespace

void GameState::maybeWearWeapon() {
  const auto& inv = Player.Inventory;
  if (!inv || !inv->Weapon) return;
  if (wearRoll(*this, *inv->Weapon)) note("Your " + inv->Weapon->Name + " shows the wear of battle.");
}

void GameState::maybeWearArmor() {
  const auto& inv = Player.Inventory;
  if (!inv || !inv->Armor) return;
  if (wearRoll(*this, *inv->Armor)) note("Your " + inv->Armor->Name + " is battered and dulls.");
}

}  // namespace tirn
