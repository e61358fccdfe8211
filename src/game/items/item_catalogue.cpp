// The fixed item templates, generation of a fresh item by depth, prices and display names.
#include <string>
#include <vector>

#include "game/items/items.h"

namespace tirn {
namespace {

// Builds the terminal escape that switches a colour on: "38;5;203" becomes ESC[38;5;203m, a
// foreground from the 256-colour palette. The string contains no reset.
std::string sgr(const char* params) { return std::string("\x1b[") + params + "m"; }

// HealAmount is read according to the effect. A healing potion restores that much, while for
// EffectPoison the same number is the damage, both when drunk and as the bonus when thrown.
tieredItem potion(const char* name, ItemEffect effect, Int heal, Int minDepth) {
  Item it;
  it.Kind = ItemPotion;
  it.Effect = effect;
  it.Name = name;
  it.Glyph = U'!';
  it.Color = sgr("38;5;203");
  it.HealAmount = heal;
  return {it, minDepth};
}

tieredItem scroll(const char* name, ItemEffect effect, Int minDepth) {
  Item it;
  it.Kind = ItemScroll;
  it.Effect = effect;
  it.Name = name;
  it.Glyph = U'?';
  it.Color = sgr("38;5;230");
  return {it, minDepth};
}

// The stacks flag is what lets stackable() accept a weapon at all. In the list below only the
// Dagger sets it, so the other weapons each take a slot of their own.
tieredItem weapon(const char* name, Int attack, bool stacks, Int minDepth) {
  Item it;
  it.Kind = ItemWeapon;
  it.Name = name;
  it.Glyph = U')';
  it.Color = sgr("38;5;208");
  it.AttackBonus = attack;
  it.Stacks = stacks;
  return {it, minDepth};
}

tieredItem armor(const char* name, Int defense, Int minDepth) {
  Item it;
  it.Kind = ItemArmor;
  it.Name = name;
  it.Glyph = U'[';
  it.Color = sgr("38;5;74");
  it.DefenseBonus = defense;
  return {it, minDepth};
}

tieredItem food(const char* name, Int nutrition, Int minDepth) {
  Item it;
  it.Kind = ItemFood;
  it.Name = name;
  it.Glyph = U'%';
  it.Color = sgr("38;5;143");
  it.Nutrition = nutrition;
  return {it, minDepth};
}

}  // namespace

const std::vector<tieredItem>& potionTemplates() {
  // Built on the first call and kept until the program ends, so references to the list and
  // pointers into it, such as the one from findTemplate, stay valid between calls.
  static const std::vector<tieredItem> list{
      potion("Healing Potion", EffectHeal, 5, 1),
      potion("Murky Potion", EffectPoison, 6, 1),
      potion("Potion of Vigor", EffectHeal, 15, 3),
      potion("Potion of Vitality", EffectVitality, 5, 4),
      potion("Potion of Full Healing", EffectFullHeal, 0, 6),
  };
  return list;
}

const std::vector<tieredItem>& scrollTemplates() {
  static const std::vector<tieredItem> list{
      scroll("Scroll of Teleportation", EffectTeleport, 1),
      scroll("Scroll of Magic Mapping", EffectMagicMapping, 1),
      scroll("Scroll of Enchant Weapon", EffectEnchantWeapon, 2),
      scroll("Scroll of Enchant Armor", EffectEnchantArmor, 2),
      scroll("Scroll of Fire", EffectFire, 4),
  };
  return list;
}

const std::vector<tieredItem>& weaponTemplates() {
  // Entries are filtered by minDepth: depth 1 offers the Dagger and the Short Sword, depth 5 adds
  // the Mace and the War Hammer, and depth 10 offers all six with equal chances.
  static const std::vector<tieredItem> list{
      weapon("Dagger", 1, true, 1),     weapon("Short Sword", 2, false, 1), weapon("Mace", 3, false, 3),
      weapon("War Hammer", 4, false, 5), weapon("Long Sword", 5, false, 7), weapon("Battle Axe", 6, false, 10),
  };
  return list;
}

const std::vector<tieredItem>& armorTemplates() {
  static const std::vector<tieredItem> list{
      armor("Leather Armor", 1, 1),
      armor("Ring Mail", 2, 3),
      armor("Chain Mail", 3, 5),
      armor("Plate Mail", 4, 9),
  };
  return list;
}

const std::vector<tieredItem>& foodTemplates() {
  static const std::vector<tieredItem> list{
      food("Food Ration", 800, 1),
      food("Apple", 300, 1),
  };
  return list;
}

// Needs an exact name and stops at the first match. The result points at the shared template
// itself, so copy it before giving an item its own count or enchantment.
const Item* findTemplate(const std::string& name) {
  for (const auto* list : {&potionTemplates(), &scrollTemplates(), &weaponTemplates(), &armorTemplates(),
                           &foodTemplates()}) {
    for (const tieredItem& t : *list) {
      if (t.item.Name == name) return &t.item;
    }
  }
  return nullptr;
}

// The coins go into Amount, not Count, so DisplayName shows no quantity for gold.
Item makeGold(Int amount) {
  Item it;
  it.Kind = ItemGold;
  it.Name = "Gold";
  it.Glyph = U'$';
  it.Color = sgr("38;5;220");
  it.Amount = amount;
  return it;
}

// One draw from 0 to 99 is compared with rising limits, so the chance of a kind is the gap between
// its limit and the one before. Moving one limit therefore changes two kinds.
ItemKind rollItemKind(Int depth, RandGen& rng) {
  const Int r = rng.Intn(100);
  // Down to depth 3 the shares are 40 potion, 18 scroll, 15 weapon, 10 armour, 10 gold and 7 food.
  // This is the only band that yields food.
  if (depth <= 3) {
    if (r < 40) return ItemPotion;
    if (r < 58) return ItemScroll;
    if (r < 73) return ItemWeapon;
    if (r < 83) return ItemArmor;
    if (r < 93) return ItemGold;
    return ItemFood;
  }
  // Depths 4 to 6: 40 potion, 20 scroll, 12 weapon, 12 armour and the remaining 16 gold.
  if (depth <= 6) {
    if (r < 40) return ItemPotion;
    if (r < 60) return ItemScroll;
    if (r < 72) return ItemWeapon;
    if (r < 84) return ItemArmor;
    return ItemGold;
  }
  // From depth 7 on: 25 potion, 20 each of scroll, weapon and armour, and the remaining 15 gold.
  if (r < 25) return ItemPotion;
  if (r < 45) return ItemScroll;
  if (r < 65) return ItemWeapon;
  if (r < 85) return ItemArmor;
  return ItemGold;
}

Item pickTemplate(const std::vector<tieredItem>& templates, Int depth, RandGen& rng) {
  std::vector<const tieredItem*> eligible;
  for (const tieredItem& t : templates) {
    if (t.minDepth <= depth) eligible.push_back(&t);
  }
  // The empty list is handled apart because front() on an empty vector is undefined. Neither
  // fallback uses up a draw.
  if (eligible.empty()) return templates.empty() ? Item{} : templates.front().item;
  const Int idx = rng.Intn(static_cast<Int>(eligible.size()));
  return eligible[idx]->item;
}

Item makeItem(ItemKind kind, Int depth, RandGen& rng) {
  switch (kind) {
    case ItemPotion: return pickTemplate(potionTemplates(), depth, rng);
    case ItemScroll: return pickTemplate(scrollTemplates(), depth, rng);
    case ItemWeapon: return pickTemplate(weaponTemplates(), depth, rng);
    case ItemArmor: return pickTemplate(armorTemplates(), depth, rng);
    case ItemFood: return pickTemplate(foodTemplates(), depth, rng);
    default: break;
  }
  // A negative depth would make an empty range; such a level never exists, but the coin
  // count must still come from a valid draw.
  const Int range = depth * 10 + 10;
  // At depth 3 the range is 40, so the draw gives 0 to 39 and the pile holds 5 to 44 coins.
  const Int coins = rng.Intn(range > 0 ? range : 1);
  return makeGold(coins + 5);
}

Int priceOf(Int depth, const Item& item) {
  Int base = 1;
  switch (item.Kind) {
    // A Healing Potion with HealAmount 5 has a base of 5 * 4 + 30 = 50.
    case ItemPotion: base = item.HealAmount * 4 + 30; break;
    case ItemScroll: base = 60; break;
    case ItemWeapon: base = item.EffectiveAttack() * 30 + 40; break;
    case ItemArmor: base = item.EffectiveDefense() * 35 + 50; break;
    case ItemFood: base = item.Nutrition / 100 + 5; break;
    default: base = 1; break;
  }
  // Keeps a poor item from becoming free or negative in price. It has to come before the depth
  // surcharge, which is a share of the base.
  if (base < 1) base = 1;
  // Adds a tenth of the base per level of depth. Multiplying first keeps small prices growing: an
  // Apple has base 8, and at depth 5 it gains 40 / 10 = 4 for a price of 12, where 8 / 10 first
  // would add nothing.
  return base + depth * base / 10;
}

std::string Item::DisplayName() const {
  std::string name = Name;
  // to_string supplies the minus sign but no plus, hence the two branches: 2 gives " +2", -1 gives
  // " -1", and 0 adds nothing.
  if (Enchant > 0) {
    name += " +" + std::to_string(Enchant);
  } else if (Enchant < 0) {
    name += " " + std::to_string(Enchant);
  }
  // A Count of 0 or 1 both mean a single item and get no suffix.
  if (Count >= 2) name += " (x" + std::to_string(Count) + ")";
  return name;
}

}  // namespace tirn
