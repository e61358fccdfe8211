// Using an item from the pack: potions, scrolls, wielding and wearing, eating, and the
// occupational curios; also magic mapping and the fire burst around the player.
#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/items/items.h"
#include "game/creatures/monsters.h"

namespace tirn {
namespace {

// Dice without a generator fall back to their fixed part.
Int roll(GameState& g, Int n, Int sides, Int bonus) {
  // Without a generator a roll whose bonus is 0 gives 0, so scrollFire then deals no damage.
  if (!g.rng) return bonus;
  return rollDice(n, sides, bonus, *g.rng);
}

}  // namespace

// Checks the slot, dispatches on the kind, and reaches endTurn only by leaving the switch with
// break. The early returns, for a bad slot, an empty slot, refused food or a curio that did
// nothing, cost neither the item nor the turn.
void GameState::ApplyItem(Int slotIdx) {
  if (!validSlot(slotIdx)) {
    note("Invalid item.");
    return;
  }
  if (!Player.Inventory || !Player.Inventory->Slots[slotIdx]) {
    note("You have nothing in that slot.");
    return;
  }
  Inventory& inv = *Player.Inventory;
  // A second owner rather than a reference to the slot: the handlers below keep using the item
  // while the pack changes.
  const ItemRef item = inv.Slots[slotIdx];

  switch (item->Kind) {
    case ItemPotion:
      applyPotion(*item);
      inv.Consume(slotIdx);
      break;
    case ItemScroll:
      applyScroll(*item);
      inv.Consume(slotIdx);
      break;
    case ItemWeapon: {
      // Must come before wieldFrom. If the selected stack is itself the wielded weapon and gets
      // split now, both the copy and the remainder start out unequipped, and only the chosen one
      // is flagged below.
      if (inv.Weapon) inv.Weapon->IsEquipped = false;
      // With a free slot, a stack of 3 becomes 2 plus a separate wielded one. Otherwise the item
      // or the whole stack comes back, and it cannot be null because the slot was checked above.
      ItemRef wielded = inv.wieldFrom(slotIdx);
      wielded->IsEquipped = true;
      inv.Weapon = wielded;
      note("You wield the " + wielded->DisplayName() + ".");
      break;
    }
    case ItemArmor:
      if (inv.Armor) inv.Armor->IsEquipped = false;
      item->IsEquipped = true;
      inv.Armor = item;
      note("You don the " + item->DisplayName() + ".");
      break;
    case ItemGold: note("You can't use gold like that."); break;
    case ItemFood: {
      // The second value says whether the food was eaten. If not, it stays in the pack.
      auto [msg, eaten] = eatItem(*item);
      note(msg);
      if (!eaten) return;
      inv.Consume(slotIdx);
      break;
    }
    case ItemCurio:
      // The acid curio goes through applyAcidCoat, which supplies its own message. Other curios
      // write their notes in applyCurio. In both cases false means nothing was used up.
      if (item->Effect == EffectAcid) {
        auto [msg, coated] = applyAcidCoat();
        note(msg);
        if (!coated) return;
      } else if (!applyCurio(*item)) {
        return;
      }
      inv.Consume(slotIdx);
      break;
    default: note("You can't use that."); break;
  }
  endTurn();
}

// Applies the effect only. ApplyItem removes the potion and ends the turn afterwards.
void GameState::applyPotion(const Item& item) {
  switch (item.Effect) {
    case EffectFullHeal:
      Player.HitPoints = Player.MaxHitPoints;
      note("You quaff the " + item.Name + ". You feel completely restored!");
      break;
    case EffectVitality:
      // The maximum is raised first so that healPlayer already works with the new value.
      Player.MaxHitPoints += 5;
      healPlayer(item.HealAmount);
      note("You quaff the " + item.Name + ". You feel more robust!");
      break;
    case EffectPoison:
      note("You quaff the " + item.Name + ". It was poison!");
      // For poison HealAmount is the damage: a Murky Potion takes 6. The note is written first, so
      // the cause is logged before anything hurtPlayer reports.
      hurtPlayer(item.HealAmount, "the poison");
      break;
    default:
      healPlayer(item.HealAmount);
      note("You quaff the " + item.Name + " and feel better.");
      break;
  }
}

// Returns no verdict, unlike applyCurio: ApplyItem consumes the scroll even when nothing happens,
// for example when enchanting with no weapon wielded.
void GameState::applyScroll(const Item& item) {
  const std::string read = "You read the " + item.Name;
  const auto& inv = Player.Inventory;
  switch (item.Effect) {
    case EffectTeleport:
      teleportPlayer();
      note(read + " and blink away!");
      break;
    case EffectMagicMapping:
      revealLevel();
      note(read + ". The level and its treasures are revealed!");
      break;
    case EffectEnchantWeapon:
      if (inv && inv->Weapon) {
        // Has to be read before the increment, since a weapon at -1 moves to 0 and would no longer
        // look worn. The name is taken afterwards so that it shows the new enchantment.
        const bool wasWorn = inv->Weapon->Enchant < 0;
        inv->Weapon->Enchant += 1;
        const std::string name = inv->Weapon->DisplayName();
        note(read + ". Your " + name + (wasWorn ? " mends and gleams anew!" : " glows sharper!"));
      } else {
        note(read + ", but nothing happens. (No weapon wielded.)");
      }
      break;
    case EffectEnchantArmor:
      if (inv && inv->Armor) {
        const bool wasWorn = inv->Armor->Enchant < 0;
        inv->Armor->Enchant += 1;
        const std::string name = inv->Armor->DisplayName();
        note(read + ". Your " + name + (wasWorn ? " is restored to strength!" : " hardens!"));
      } else {
        note(read + ", but nothing happens. (No armor worn.)");
      }
      break;
    case EffectFire:
      note(read + ". Flames erupt around you!");
      scrollFire();
      break;
    default: note(read + ", but nothing happens."); break;
  }
}

void GameState::revealLevel() {
  Level& lv = CurrentLevel;
  const std::size_t rows = lv.Tiles.size();
  const std::size_t cols = rows == 0 ? 0 : lv.Tiles[0].size();
  // Seen is rebuilt only when its shape differs from Tiles, with the first row's length as the
  // width of every row. A grid that fits is just filled with true.
  bool fits = lv.Seen.size() == rows;
  for (std::size_t y = 0; fits && y < rows; ++y) fits = lv.Seen[y].size() == cols;
  if (!fits) lv.Seen.assign(rows, std::vector<bool>(cols, false));
  for (auto& row : lv.Seen) row.assign(row.size(), true);
}

// Burns the monsters at distance exactly 1, then the player. It serves both the fire scroll and
// the kindling curio.
void GameState::scrollFire() {
  const Position here = Player.Pos();
  auto& monsters = CurrentLevel.Monsters;
  // The index moves on only when a monster stays. After an erase the next monster slides into
  // position i, and advancing would skip it.
  for (std::size_t i = 0; i < monsters.size();) {
    Monster& m = monsters[i];
    if (Distance(m.Pos(), here) != 1) {
      ++i;
      continue;
    }
    m.HitPoints -= roll(*this, 2, 6, 0);
    if (m.HitPoints >= 1) {
      note("The " + m.Name + " is burned.");
      ++i;
      continue;
    }
    // Burned to nothing: no corpse, no loot, no kill counted.
    const std::string name = m.Name;
    // The name and the XP are copied because erase leaves m referring to a different monster or
    // past the end of the list.
    const Int xp = m.XPValue;
    monsters.erase(monsters.begin() + static_cast<std::ptrdiff_t>(i));
    note("The " + name + " is incinerated!");
    gainXP(xp);
  }

  lastFire.push_back(FireBurst{here, 1});
  // The player is burned last, after the kills have already paid their XP.
  hurtPlayer(roll(*this, 1, 3, 0), "your own flames");
}

// Returns true when the curio is spent. On false ApplyItem keeps it and the turn does not pass.
bool GameState::applyCurio(const Item& item) {
  const auto& inv = Player.Inventory;
  switch (item.Effect) {
    case EffectScrounge: {
      Int gold = 3;
      // Gives 3 to 12 gold, or a fixed 3 without a generator.
      if (rng) gold = rng->Intn(10) + 3;
      if (inv) inv->Gold += gold;
      note("You rattle the " + item.Name + " and scrape together " + std::to_string(gold) + " gold.");
      return true;
    }
    case EffectBlind: {
      Int blinded = 0;
      for (Monster& m : CurrentLevel.Monsters) {
        if (Distance(m.Pos(), Player.Pos()) != 1) continue;
        // Adds to the counter, so repeated use on the same monster accumulates. The curio is spent
        // even if no monster is adjacent.
        m.Blinded += 1;
        ++blinded;
      }
      if (blinded > 0) {
        note("You fling the " + item.Name + " -- " + std::to_string(blinded) + " nearby foe(s) claw at their eyes!");
      } else {
        note("You fling the " + item.Name + " into empty air.");
      }
      return true;
    }
    case EffectMendArmor:
      if (!inv || !inv->Armor) {
        note("You fuss with the " + item.Name + ", but you're wearing no armor to mend.");
        return false;
      }
      // Raised before the note, so that DisplayName shows the new enchantment.
      inv->Armor->Enchant += 1;
      note("You work the " + item.Name + " into your " + inv->Armor->DisplayName() + " -- it holds a little better.");
      return true;
    case EffectHoneWeapon:
      if (!inv || !inv->Weapon) {
        note("You grip the " + item.Name + ", but you have no weapon to work.");
        return false;
      }
      inv->Weapon->Enchant += 1;
      note("You rework your " + inv->Weapon->DisplayName() + " with the " + item.Name + " -- its edge trues up.");
      return true;
    case EffectKindle:
      note("You scatter the " + item.Name + " and spark it alight!");
      scrollFire();
      return true;
    case EffectSteady: {
      // Remembered because healing may change nothing, and the message depends on whether hit
      // points really rose.
      const Int before = Player.HitPoints;
      // One six-sided die plus 2, so 3 to 8 points, or a flat 4 without a generator.
      healPlayer(rng ? rollDice(1, 6, 2, *rng) : 4);
      if (Player.HitPoints > before) {
        note("You clutch the " + item.Name + ". The memory steadies your hands.");
      } else {
        note("You clutch the " + item.Name + " a moment. You feel ready.");
      }
      return true;
    }
    default:
      note("You turn the " + item.Name + " over in your hands. Just a keepsake.");
      return false;
  }
}

}  // namespace tirn
