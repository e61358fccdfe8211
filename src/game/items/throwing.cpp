// Throwing an item from the pack in one of eight directions, what it does to the monster it
// strikes, where it comes to rest, and monsters hurling thrown weapons back at the player.
#include <algorithm>
#include <string>

#include "game/world/flavour_events.h"
#include "game/world/game_state.h"
#include "game/items/items.h"
#include "game/creatures/monsters.h"

namespace tirn {
namespace {

// Reduces a number to -1, 0 or 1, so a direction such as (7, -3) becomes the single step (1, -1).
Int sign(Int v) { return (v > 0) - (v < 0); }

// Index of the first monster on `pos`, or -1.
Int monsterOn(const Level& lv, Position pos) {
  for (std::size_t i = 0; i < lv.Monsters.size(); ++i) {
    if (lv.Monsters[i].Pos() == pos) return static_cast<Int>(i);
  }
  return -1;
}

bool isSlimeGlob(const Item& item) { return item.Kind == ItemCurio && item.Effect == EffectAcid; }

// A uniform draw in [0, n), or 0 when the game has no generator.
Int draw(GameState& g, Int n) { return g.rng ? g.rng->Intn(n) : 0; }

}  // namespace

// Uses the base bonus, so enchantment never changes the weight. Integer division makes a Dagger 1
// / 2 = 0 and a Battle Axe 6 / 2 = 3. Items other than weapons and armour weigh 0.
Int throwWeight(const Item& item) {
  if (item.Kind == ItemWeapon) return std::clamp<Int>(item.AttackBonus / 2, 0, 5);
  if (item.Kind == ItemArmor) return std::clamp<Int>(item.DefenseBonus, 1, 6);
  return 0;
}

// A Battle Axe of weight 3 flies 7 cells, a Dagger the full 10.
Int throwRange(const Item& item) { return std::clamp<Int>(10 - throwWeight(item), 2, 10); }

Glyph throwGlyph(const Item& item) {
  if (item.Kind == ItemWeapon && item.Glyph != 0) return item.Glyph;
  return U'*';
}

void GameState::landThrown(const Item& item, Position cell) {
  PlacedItem p;
  p.Item = item;
  // This mark is what thrownWeaponNear looks for, so it makes a landed weapon available to
  // tryThrowback.
  p.Item.Thrown = true;
  p.Position = cell;
  CurrentLevel.Items.push_back(std::move(p));
}

// Returns the first match in list order, not the nearest one. The index holds only until the item
// list changes.
Int GameState::thrownWeaponNear(Position pos) const {
  const auto& items = CurrentLevel.Items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PlacedItem& p = items[i];
    if (p.Item.Kind == ItemWeapon && p.Item.Thrown && Distance(p.Position, pos) <= 1) return static_cast<Int>(i);
  }
  return -1;
}

// All refusals come before Consume, so they cost neither the item nor the turn. From there on each
// path ends the turn exactly once, whether the throw hits, bursts or lands.
void GameState::ThrowItem(Int slotIdx, Int dx, Int dy) {
  dx = sign(dx);
  dy = sign(dy);
  if (!validSlot(slotIdx)) {
    note("Throw what?");
    return;
  }
  if (!Player.Inventory || !Player.Inventory->Slots[slotIdx]) {
    note("You have nothing in that slot to throw.");
    return;
  }
  if (dx == 0 && dy == 0) {
    note("You can't throw in no direction.");
    return;
  }

  // Takes one unit out of the pack and copies it. The slot was checked above, so the result is not
  // null. Count 0 still means a single item and keeps a quantity out of the messages.
  Item item = *Player.Inventory->Consume(slotIdx);
  item.Count = 0;
  item.IsEquipped = false;

  lastThrow = ThrowPath{};
  lastThrow.Glyph = throwGlyph(item);
  lastThrow.ItemGlyph = item.Glyph;
  lastThrow.Name = item.Name;

  const Level& lv = CurrentLevel;
  // Trails the flight as the last cell the item may lie on. If the very first step is blocked, it
  // stays at the player's own position.
  Position rest = Player.Pos();
  const Int range = throwRange(item);
  for (Int flown = 0; flown < range;) {
    const Position next{rest.X + dx, rest.Y + dy};
    if (!lv.InBounds(next.X, next.Y) || BlocksSight(lv.At(next.X, next.Y))) break;
    lastThrow.Tiles.push_back(next);
    ++flown;
    const Int mi = monsterOn(lv, next);
    if (mi < 0) {
      rest = next;
      continue;
    }
    const Monster& target = lv.Monsters[mi];
    const Int r = draw(*this, 20);
    // Every two cells flown and every point of weight cost 1. With a draw of 10, BaseToHit 1, 3
    // cells flown and a Mace of weight 1 the total is 10 + 1 + 5 - 1 - 1 = 14, which hits up to AC
    // 4.
    const Int total = r + Player.BaseToHit + 5 - flown / 2 - throwWeight(item);
    if (total >= 10 + target.AC) {
      resolveThrowHit(item, mi, next);
      endTurn();
      return;
    }
    note("The " + item.Name + " flies past the " + target.Name + ".");
    // A miss ends the flight: the item goes one cell further if that cell is inside the level, not
    // a wall and without a monster, and otherwise drops where the target stands.
    const Position beyond{next.X + dx, next.Y + dy};
    if (lv.InBounds(beyond.X, beyond.Y) && lv.At(beyond.X, beyond.Y) != WALL && monsterOn(lv, beyond) < 0) {
      lastThrow.Tiles.push_back(beyond);
      rest = beyond;
    } else {
      rest = next;
    }
    break;
  }

  if (isSlimeGlob(item)) {
    note("The slime glob bursts, spraying acid.");
    splashAcid(*this, rest, -1);
    endTurn();
    return;
  }
  if (item.Kind == ItemPotion) {
    note("The " + item.Name + " shatters on the ground.");
  } else {
    note("The " + item.DisplayName() + " clatters to the ground.");
    landThrown(item, rest);
  }

  EggContext ctx;
  if (item.IsCorpse) {
    ctx.Trigger = EggThrownCorpse;
    ctx.MonsterKind = item.CorpseKind;
    ctx.ItemName = item.Name;
  } else {
    ctx.Trigger = EggThrownItem;
    ctx.ItemName = item.DisplayName();
  }
  ctx.Depth = CurrentLevel.Depth;
  // Looks one step past the resting cell in the throw direction, to tell whether something solid
  // or the level's edge stopped the item there.
  const Position beyond{rest.X + dx, rest.Y + dy};
  if (!CurrentLevel.InBounds(beyond.X, beyond.Y)) {
    ctx.HitWall = true;
  } else {
    const auto tile = CurrentLevel.At(beyond.X, beyond.Y);
    ctx.HitWall = tile == WALL || tile == DOOR;
  }
  maybeEgg(*this, ctx);

  endTurn();
}

// Settles a hit by kind of item. Each branch decides whether the item lands on the struck cell or
// is gone, and the caller ends the turn.
void GameState::resolveThrowHit(const Item& item, Int mi, Position at) {
  auto& monsters = CurrentLevel.Monsters;
  if (mi < 0 || mi >= static_cast<Int>(monsters.size())) return;
  // Copied: damageMonster may remove the monster from the list.
  const std::string name = monsters[mi].Name;

  if (item.IsCorpse && item.CorpseKind == MonsterRat && monsters[mi].Kind == MonsterFeralCat && !monsters[mi].Tame) {
    landThrown(item, at);
    // Draws 0 to 44 tame the cat, 45 chances in 100. The substitute 99 means it is never tamed
    // without a generator.
    const Int r = rng ? rng->Intn(100) : 99;
    if (r > 44) {
      note("The " + name + " bats the rat corpse around, unimpressed.");
    } else {
      Monster& cat = monsters[mi];
      cat.Tame = true;
      cat.Fleeing = false;
      cat.Color = "\x1b[1;38;5;215m";
      note("The " + name + " sniffs the rat, purrs, and decides you're a friend!");
    }
    return;
  }
  if (isSlimeGlob(item)) {
    throwSlimeGlob(mi, at);
    return;
  }
  if (item.Kind == ItemWeapon) {
    const Int dmg = rng ? rollDice(1, 4, item.EffectiveAttack(), *rng) : item.EffectiveAttack();
    note("You hurl the " + item.DisplayName() + " at the " + name + ".");
    damageMonster(mi, dmg, "", "The " + name + " is slain!");
    // Uses the cell passed in, because after damageMonster the index mi may no longer refer to
    // this monster.
    landThrown(item, at);
    return;
  }
  if (item.Kind != ItemPotion) {
    note("The " + item.Name + " bounces off the " + name + ".");
    landThrown(item, at);
    return;
  }
  if (item.Effect == EffectPoison) {
    // One four-sided die plus HealAmount: a Murky Potion deals 7 to 10.
    const Int dmg = rng ? rollDice(1, 4, item.HealAmount, *rng) : item.HealAmount;
    note("The " + item.Name + " shatters on the " + name + " -- poison!");
    damageMonster(mi, dmg, "", "The " + name + " succumbs to the poison!");
    return;
  }
  note("The " + item.Name + " shatters on the " + name + ", wasted.");
}

// The test on Kind relies on the order of the enumeration: a kind placed between MonsterGoblin and
// MonsterTroll gains this ability. Returns true once the weapon has been hurled, hit or miss.
bool GameState::tryThrowback(Monster& m) {
  if (m.Kind < MonsterGoblin || m.Kind > MonsterTroll) return false;
  const Int idx = thrownWeaponNear(m.Pos());
  if (idx < 0 || !rng) return false;
  // Passes for 18 draws in 100, and is drawn only when a thrown weapon lies within one cell.
  if (rng->Intn(100) >= 18) return false;

  // Copied before removal, since a reference into the item list would not survive it.
  const Item weapon = CurrentLevel.Items[idx].Item;
  removeLevelItem(idx);
  note("The " + m.Name + " snatches up the " + weapon.Name + " and hurls it back!");

  const Int r = rng->Intn(20);
  const Int total = r + m.ToHitBonus + 5 - Distance(m.Pos(), Player.Pos()) / 2 - throwWeight(weapon);
  if (!attackTotalHitsPlayer(total, playerAC(Player))) {
    note("The " + weapon.Name + " whistles past you.");
    // A miss lands in the player's cell and is marked as thrown again, so a monster next to it can
    // hurl it once more.
    landThrown(weapon, Player.Pos());
    return true;
  }
  const Int dmg = rollDice(1, 4, weapon.EffectiveAttack(), *rng);
  hurtPlayer(dmg, "a hurled " + weapon.Name);
  // The blow may have killed the player, in which case the strike message is left out.
  if (Player.Dead) return true;
  note("The " + weapon.Name + " strikes you!");
  return true;
}

}  // namespace tirn
