/*
 * Holds the table of starting trades and turns a chosen trade into a weapon, an item of goods and
 * an opening line. The seed picks a row, and the builders then work only from that row's strings
 * and kinds. Weapon tiers and curio effects are found by exact name, so a renamed string must
 * change on both sides of the match.
 */
#include "game/world/occupations.h"

#include <algorithm>
#include <cctype>

#include "game/items/items.h"
#include "game/world/rand_gen.h"

namespace tirn {
namespace {

std::vector<Occupation> buildOccupations() {
  struct Row {
    const char *name, *weapon, *tier, *goods;
    ItemKind kind;
  };
  static const Row rows[] = {
      {"Urchin", "Sharpened Stick", "Dagger", "Begging bowl", ItemCurio},
      {"Gongfarmer", "Trowel", "Dagger", "Sack of night soil", ItemCurio},
      {"Rat Catcher", "Cudgel", "Dagger", "Dead rat", ItemFood},
      {"Beggar", "Crutch", "Dagger", "Copper coin", ItemGold},
      {"Swineherd", "Herding Stick", "Dagger", "Strip of bacon", ItemFood},
      {"Chimney Sweep", "Brush Pole", "Dagger", "Bag of soot", ItemCurio},
      {"Potboy", "Iron Ladle", "Dagger", "Crust of bread", ItemFood},
      {"Drunkard", "Heavy Bottle", "Dagger", "Stale ale", ItemPotion},
      {"Mushroom Farmer", "Trowel", "Dagger", "Cave mushroom", ItemFood},
      {"Beekeeper", "Smoker Pole", "Dagger", "Jar of honey", ItemFood},
      {"Turnip Farmer", "Pitchfork", "Short Sword", "Turnip", ItemFood},
      {"Woodcutter", "Hand Axe", "Short Sword", "Bundle of kindling", ItemCurio},
      {"Ditch Digger", "Shovel", "Short Sword", "Lump of clay", ItemCurio},
      {"Grave Digger", "Spade", "Short Sword", "Tarnished locket", ItemCurio},
      {"Cheesemaker", "Curd Cudgel", "Short Sword", "Stinky cheese", ItemFood},
      {"Miller", "Sack-on-a-Stick", "Short Sword", "Sack of flour", ItemCurio},
      {"Tanner", "Scraping Knife", "Short Sword", "Scrap of hide", ItemCurio},
      {"Fishmonger", "Gutting Knife", "Short Sword", "Salted fish", ItemFood},
      {"Cooper", "Crowbar", "Short Sword", "Barrel hoop", ItemCurio},
      {"Blacksmith", "Hammer", "Short Sword", "Iron tongs", ItemCurio},
  };
  std::vector<Occupation> out;
  // The literal 0 is the starting enchant, which buildStartingWeapon later copies onto the weapon.
  for (const Row& r : rows) out.push_back(Occupation{r.name, r.weapon, r.tier, 0, r.goods, r.kind});
  return out;
}

std::string lowered(std::string s) {
  // Taking the character as unsigned char matters: std::tolower is undefined for negative values
  // other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Matches the goods names of the curio rows exactly, case included; a new curio without a line
// here falls through to EffectNone.
ItemEffect curioEffect(const std::string& goods) {
  if (goods == "Begging bowl") return EffectScrounge;
  if (goods == "Bag of soot" || goods == "Sack of flour" || goods == "Sack of night soil") return EffectBlind;
  if (goods == "Barrel hoop" || goods == "Lump of clay" || goods == "Scrap of hide") return EffectMendArmor;
  if (goods == "Iron tongs") return EffectHoneWeapon;
  if (goods == "Bundle of kindling") return EffectKindle;
  if (goods == "Tarnished locket") return EffectSteady;
  return EffectNone;
}

}  // namespace

const std::vector<Occupation>& occupationTable() {
  static const std::vector<Occupation> table = buildOccupations();
  return table;
}

Occupation pickOccupation(std::uint64_t seed) {
  RandGen rng = NewRand(seed ^ stream::kOccupation);
  const auto& table = occupationTable();
  // With twenty rows the index runs from 0 to 19. Adding or reordering rows changes which trade an
  // existing seed gives.
  return table[rng.Intn(static_cast<Int>(table.size()))];
}

Item buildStartingWeapon(const Occupation& occ) {
  const auto& weapons = weaponTemplates();
  // The first template is the fallback when no name equals the tier, so the template list must not
  // be empty.
  Item weapon = weapons.front().item;
  for (const tieredItem& t : weapons) {
    if (t.item.Name == occ.WeaponTier) {
      weapon = t.item;
      break;
    }
  }
  // Only the name, enchant and stacking are overwritten. A Woodcutter's "Hand Axe" therefore keeps
  // the other values of the "Short Sword" template.
  weapon.Name = occ.FlavorWeapon;
  weapon.Enchant = occ.StartingEnchant;
  weapon.Stacks = false;  // a trade's tool is one of a kind, even when its tier is the dagger
  return weapon;
}

std::string buildOccupationLine(const Occupation& occ) {
  const std::string name = lowered(occ.Name);
  // The empty check must come first, as it guards name[0]. "urchin" starts with a vowel and gets
  // "An"; "beggar" gets "A", as would an empty name.
  const std::string article = !name.empty() && std::string("aeiou").find(name[0]) != std::string::npos ? "An" : "A";
  return article + " " + name + ", you grasp your " + lowered(occ.FlavorWeapon) + " and descend into the dark.";
}

Item buildGoodsItem(const Occupation& occ) {
  Item it;
  it.Name = occ.GoodsName;
  switch (occ.GoodsKind) {
    case ItemPotion:
      it.Kind = ItemPotion;
      it.Effect = EffectHeal;
      it.HealAmount = 5;
      it.Glyph = U'!';
      it.Color = "\x1b[38;5;203m";
      break;
    case ItemFood:
      it.Kind = ItemFood;
      it.Nutrition = 100;
      it.Glyph = U'%';
      it.Color = "\x1b[38;5;143m";
      break;
    // Any kind other than potion or food becomes a curio, so callers handle gold before coming
    // here, as NewGameStateWithSeed does.
    default:
      it.Kind = ItemCurio;
      it.Effect = curioEffect(occ.GoodsName);
      it.Glyph = U'*';
      break;
  }
  return it;
}

}  // namespace tirn
