// Melee: the player's blow, monster blows on the player and on companions, death with its
// corpse, loot, sound and experience, and the reactions of a wounded monster.
#include "game/creatures/combat.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "game/world/flavour_events.h"
#include "game/world/game_state.h"
#include "game/creatures/monster_turns.h"
#include "game/creatures/monsters.h"

namespace tirn {
namespace {

// Bonus of an enraged monster to its hit roll and damage against the player.
constexpr Int kEnragedBonus = 2;
// Bonus damage of an acid-coated weapon, and the number of blows one coat lasts.
constexpr Int kAcidDamage = 3;
constexpr Int kAcidCoatHits = 5;

// Replaces the first "%s" of a message with `name`; messages without one are used as given.
std::string withName(const std::string& msg, const std::string& name) {
  // Only the first placeholder is filled, and the inserted name is not scanned again. Messages
  // that already carry the name, as those from attackMonster do, pass through unchanged.
  const auto at = msg.find("%s");
  if (at == std::string::npos) return msg;
  std::string out = msg;
  out.replace(at, 2, name);
  return out;
}

// Stores positions rather than monster indices, so an entry still makes sense after its target has
// been erased from the list.
void recordAttack(GameState& g, Position from, Position to, bool hit) { g.lastAttacks.push_back({from, to, hit}); }

// Spends one acid charge per landed blow, armed or not.
void consumeAcidHit(GameState& g) {
  // Runs after playerDamage has read the count, so the blow that spends the last charge still gets
  // the acid bonus.
  if (g.Player.AcidHits <= 0) return;
  --g.Player.AcidHits;
  if (g.Player.AcidHits == 0) g.note("The acid on your weapon is spent.");
}

bool canBreakMorale(const Monster& m) {
  return !m.Guardian && !m.Brave && !m.Peaceful && !m.Tame && m.Kind != MonsterShopkeeper && moraleThreshold(m) >= 0;
}

// Takes `item` out of the pack, unequipping it first.
void takeFromPack(Inventory& inv, Int slot) {
  // The local reference keeps the item alive while the slot is cleared and is what the equipment
  // pointers are compared with. The slot must hold an item, because it is dereferenced unchecked.
  ItemRef item = inv.Slots[slot];
  inv.Slots[slot] = nullptr;
  item->IsEquipped = false;
  if (inv.Weapon == item) inv.Weapon = nullptr;
  if (inv.Armor == item) inv.Armor = nullptr;
}

}  // namespace

// Here a higher armour class protects better. With a bonus of 2 against AC 8 the roll must reach
// 16, which is 5 faces in 20. A natural 1 or 20 gets no special treatment.
bool rollToHit(Int attackBonus, Int defenderAC, RandGen& rng) {
  const Int d20 = rng.Intn(20) + 1;
  return d20 + attackBonus >= 10 + defenderAC;
}

// The player's armour class runs the other way from a monster's: lower is better. At AC 10 a total
// of 10 hits, while at AC 7 it takes 13. Don't pass a player's value to rollToHit.
bool attackTotalHitsPlayer(Int attackTotal, Int playerAC) { return attackTotal >= 20 - playerAC; }

// Armour is subtracted because a lower value is harder to hit in attackTotalHitsPlayer.
Int playerAC(const Player& p) {
  if (p.Inventory && p.Inventory->Armor) return p.BaseAC - p.Inventory->Armor->EffectiveDefense();
  return p.BaseAC;
}

// The weapon's attack value counts twice in a fight, here for the hit roll and again in
// playerDamage.
Int playerToHit(const Player& p) {
  if (p.Inventory && p.Inventory->Weapon) return p.BaseToHit + p.Inventory->Weapon->EffectiveAttack();
  return p.BaseToHit;
}

std::string withArticle(const std::string& name) {
  if (!name.empty() && std::string("AEIOUaeiou").find(name[0]) != std::string::npos) return "an " + name;
  return "a " + name;
}

// A monster that was heard less than three turns ago stays silent, and its timer is left alone, so
// repeated blows cannot keep postponing the next sound.
void queueMonsterSound(GameState& g, Monster& m) {
  const std::string voice = MonsterVoice(m.Kind);
  if (voice.empty()) return;
  if (g.turns - m.lastVoiceTurn < 3) return;
  m.lastVoiceTurn = g.turns;
  g.queueSound("mon_" + voice);
}

// The level bonus is a whole-number division, so levels below 4 add nothing. A level 5 player with
// an acid-coated weapon of attack 2 deals 1d6 + 1 + 2 + 3, or 7 to 12.
Int playerDamage(GameState& g) {
  const Player& p = g.Player;
  const ItemRef weapon = p.Inventory ? p.Inventory->Weapon : nullptr;
  Int dmg = rollDice(1, 6, 0, *g.rng) + p.Level / 4;
  if (weapon) dmg += weapon->EffectiveAttack();
  if (weapon && p.AcidHits >= 1) dmg += kAcidDamage;
  return dmg;
}

// A blow angers a peaceful monster even if it misses. Weapon wear is checked only after a hit,
// whether or not the target survived.
void GameState::attackMonster(Int idx) {
  if (idx < 0 || idx >= static_cast<Int>(CurrentLevel.Monsters.size()) || !rng) return;
  Monster& m = CurrentLevel.Monsters[idx];
  // Copied up front because damageMonster may erase the monster, after which the reference m must
  // not be used.
  const std::string name = m.Name;
  const Position at = m.Pos();
  const MonsterKind kind = m.Kind;
  if (m.Peaceful) {
    m.Peaceful = false;
    note("The " + name + " roars in fury!");
  }
  if (!rollToHit(playerToHit(Player), m.AC, *rng)) {
    recordAttack(*this, Player.Pos(), at, false);
    note("You miss the " + name + ".");
    return;
  }
  recordAttack(*this, Player.Pos(), at, true);
  const Int dmg = playerDamage(*this);
  consumeAcidHit(*this);
  const bool died = damageMonster(idx, dmg, "You hit the " + name + ".", "You kill the " + name + "!");
  if (!died) {
    // A surviving slime splits instead of testing its morale. The index is still valid here, since
    // a monster that survives is not erased.
    if (kind == MonsterGreenSlime) {
      splitMonster(*this, idx, CurrentLevel.Monsters[idx].HitPoints);
    } else {
      applyFightBack(*this, idx);
    }
  }
  maybeWearWeapon();
}

// Returns true only when the monster died and was erased. All later indices then drop by one, so
// callers must not reuse idx or references into the list. An empty message suppresses its note.
bool GameState::damageMonster(Int idx, Int dmg, const std::string& hitMsg, const std::string& killMsg) {
  auto& ms = CurrentLevel.Monsters;
  if (idx < 0 || idx >= static_cast<Int>(ms.size())) return false;
  ms[idx].HitPoints -= dmg;
  const std::string name = ms[idx].Name;
  if (ms[idx].HitPoints > 0) {
    if (!hitMsg.empty()) note(withName(hitMsg, name));
    return false;
  }
  // Everything the death steps need is copied before the erase, including a reference that keeps
  // the carried item alive.
  const MonsterKind kind = ms[idx].Kind;
  const Position at = ms[idx].Pos();
  const Int xp = ms[idx].XPValue;
  const ItemRef loot = ms[idx].Carrying;
  ms.erase(ms.begin() + idx);
  ++kills;
  ++killsByMonster[name];
  dropCorpse(kind, at);
  // The item a kobold stole is held in Carrying, so killing the thief this way puts it on the
  // floor where the thief stood.
  if (loot) CurrentLevel.Items.push_back(PlacedItem{*loot, at, 0, false});
  if (!killMsg.empty()) note(withName(killMsg, name));
  const std::string voice = MonsterVoice(kind);
  if (!voice.empty()) queueSound("mon_" + voice);
  gainXP(xp);
  EggContext ctx;
  ctx.Trigger = EggKill;
  ctx.MonsterKind = kind;
  ctx.Depth = CurrentDepth();
  maybeEgg(*this, ctx);
  return true;
}

// The caller must pass a valid index and have a generator set, as neither is checked. A killing
// blow returns early, so it causes no creature sound and no armour wear.
void monsterAttackPlayer(GameState& g, Int idx) {
  Monster& m = g.CurrentLevel.Monsters[idx];
  const bool enraged = m.EnragedTurns > 0;
  const Int bonus = enraged ? kEnragedBonus : 0;
  const Int d20 = g.rng->Intn(20) + 1;
  const bool hit = attackTotalHitsPlayer(d20 + m.ToHitBonus + bonus, playerAC(g.Player));
  recordAttack(g, m.Pos(), g.Player.Pos(), hit);
  if (!hit) {
    g.note("The " + m.Name + " misses you.");
    return;
  }
  const Int dmg = rollDice(m.DamageDice, m.DamageSides, m.DamageBonus, *g.rng) + bonus;
  g.Player.HitPoints -= dmg;
  if (g.Player.HitPoints <= 0) {
    // Clamped so that an overkill never leaves negative hit points.
    g.Player.HitPoints = 0;
    g.Player.Dead = true;
    g.deathCause = withArticle(m.Name);
    g.note("The " + m.Name + " kills you!");
    return;
  }
  g.note("The " + m.Name + " hits you.");
  queueMonsterSound(g, g.CurrentLevel.Monsters[idx]);
  g.maybeWearArmor();
}

Int adjacentAlly(const GameState& g, Position pos) {
  const auto& ms = g.CurrentLevel.Monsters;
  for (size_t i = 0; i < ms.size(); ++i) {
    const Monster& a = ms[i];
    // Engaged is set by tamedAttack and cleared once no enemy is near, so a companion that has not
    // fought draws no attacks. The hit point test skips dead ones still in the list.
    if (a.Tame && a.Engaged && a.HitPoints > 0 && Distance(a.Pos(), pos) == 1) return static_cast<Int>(i);
  }
  return -1;
}

void monsterAttackAlly(GameState& g, Int idx, Int allyIdx) {
  auto& ms = g.CurrentLevel.Monsters;
  const std::string attacker = ms[idx].Name;
  const std::string ally = ms[allyIdx].Name;
  if (!rollToHit(ms[idx].ToHitBonus, ms[allyIdx].AC, *g.rng)) {
    g.note("The " + attacker + " misses your " + ally + ".");
    return;
  }
  // A killed companion is left in the list with no hit points instead of being erased, so the
  // indices held by the caller stay valid.
  ms[allyIdx].HitPoints -= rollDice(ms[idx].DamageDice, ms[idx].DamageSides, ms[idx].DamageBonus, *g.rng);
  if (ms[allyIdx].HitPoints > 0) {
    g.note("The " + attacker + " wounds your " + ally + ".");
  } else {
    g.note("The " + attacker + " kills your " + ally + "!");
  }
}

fightBackResult rollFightBack(GameState& g, Int idx) {
  const Monster& m = g.CurrentLevel.Monsters[idx];
  if (!canBreakMorale(m) || m.EnragedTurns >= 1 || m.MaxHitPoints <= 0) return FightBackNone;
  const double fraction = static_cast<double>(m.HitPoints) / static_cast<double>(m.MaxHitPoints);
  // With a threshold of 0.25 and 10 maximum hit points, a monster at 3 (0.3) does not roll, but at
  // 2 (0.2) it does.
  if (fraction > moraleThreshold(m)) return FightBackNone;
  const Int r = g.rng->Intn(100);
  // Rolls 0 to 14 shatter and 15 to 29 rally, 15 percent each. The other 70 percent leave the
  // monster as it was.
  if (r < 15) return FightBackShatter;
  if (r <= 29) return FightBackRally;
  return FightBackNoEffect;
}

void applyFightBack(GameState& g, Int idx) {
  const fightBackResult r = rollFightBack(g, idx);
  Monster& m = g.CurrentLevel.Monsters[idx];
  if (r == FightBackShatter) {
    m.Fleeing = true;
    m.Cowed = true;
    g.note("The " + m.Name + "'s nerve shatters!");
  } else if (r == FightBackRally) {
    m.Fleeing = false;
    // An enraged monster is skipped by rollFightBack, so it cannot shatter or rally again until
    // this runs out.
    m.EnragedTurns = 3;
    g.note("The " + m.Name + " rallies with a second wind!");
  }
}

void splitMonster(GameState& g, Int idx, Int remainingHP) {
  // One hit point cannot be shared, as one of the halves would start at zero.
  if (remainingHP < 2) return;
  auto& ms = g.CurrentLevel.Monsters;
  Position cell;
  if (!g.freeTileNear(ms[idx].Pos(), &cell)) return;
  // The original keeps the odd point: 7 becomes 4 and 3. Maximums shrink too, so neither part can
  // heal back to the old size.
  const Int half = remainingHP / 2;
  ms[idx].HitPoints = remainingHP - half;
  ms[idx].MaxHitPoints = remainingHP - half;
  Monster twin = ms[idx];
  twin.X = cell.X;
  twin.Y = cell.Y;
  twin.HitPoints = half;
  twin.MaxHitPoints = half;
  // The copy shares the original's item reference, so it is cleared to keep one item from dropping
  // twice.
  twin.Carrying = nullptr;
  twin.EnragedTurns = 0;
  twin.energy = 0;
  const std::string name = twin.Name;
  ms.push_back(std::move(twin));  // invalidates references into the list
  g.note("The " + name + " splits in two!");
}

std::pair<std::string, bool> GameState::applyAcidCoat() {
  const ItemRef weapon = Player.Inventory ? Player.Inventory->Weapon : nullptr;
  if (!weapon) return {"You have no weapon to coat with the slime.", false};
  // Sets the count instead of adding to it: coating again with 3 charges left gives 5, not 8.
  Player.AcidHits = kAcidCoatHits;
  return {"You smear the slime over your " + weapon->Name + "; it hisses with acid.", true};
}

void GameState::throwSlimeGlob(Int mi, Position at) {
  if (mi >= 0 && mi < static_cast<Int>(CurrentLevel.Monsters.size())) {
    note("The slime glob bursts on the " + CurrentLevel.Monsters[mi].Name + ", searing it with acid!");
    damageMonster(mi, 6, "", "The %s dissolves!");
  }
  // The monster hit directly stands at distance 0 and splashAcid touches only distance 1, so it is
  // not burned twice. No index is excluded, since mi may be stale after a death.
  splashAcid(*this, at, -1);
}

void splashAcid(GameState& g, Position center, Int exceptIdx) {
  // Downward, so that a monster dissolving does not shift the ones still to be splashed.
  for (Int i = static_cast<Int>(g.CurrentLevel.Monsters.size()) - 1; i >= 0; --i) {
    if (i == exceptIdx) continue;
    if (Distance(g.CurrentLevel.Monsters[i].Pos(), center) != 1) continue;
    g.damageMonster(i, 3, "Acid splashes the %s.", "The %s dissolves in the acid!");
  }
}

bool koboldSteal(GameState& g, Int idx) {
  if (!g.Player.Inventory) return false;
  Inventory& inv = *g.Player.Inventory;
  const Int r = g.rng->Intn(100);
  std::vector<Int> candidates;
  for (Int s = 0; s < Inventory::kSlots; ++s) {
    const ItemRef& it = inv.Slots[s];
    // Equipped items join the candidates only on a roll below 30. At other times a thief facing
    // nothing but worn gear goes for gold.
    if (it && (!it->IsEquipped || r < 30)) candidates.push_back(s);
  }
  Monster& m = g.CurrentLevel.Monsters[idx];
  if (!candidates.empty()) {
    const Int pick = g.rng->Intn(static_cast<Int>(candidates.size()));
    const Int slot = candidates[pick];
    ItemRef item = inv.Slots[slot];
    takeFromPack(inv, slot);
    m.Carrying = item;
    g.note("The " + m.Name + " snatches your " + item->Name + "!");
  } else {
    if (inv.Gold < 1) return false;
    const Int roll = g.rng->Intn(20);
    // Takes 5 to 24 gold, but no more than the player has: a roll of 10 against a purse of 8 takes
    // 8.
    const Int amount = std::min(roll + 5, inv.Gold);
    inv.Gold -= amount;
    auto gold = std::make_shared<Item>();
    gold->Kind = ItemGold;
    gold->Name = "Gold";
    gold->Glyph = U'$';
    gold->Color = "\x1b[38;5;220m";
    gold->Amount = amount;
    m.Carrying = gold;
    g.note("The " + m.Name + " snatches " + std::to_string(amount) + " gold!");
  }
  m.Fleeing = true;
  m.Cowed = false;
  return true;
}

}  // namespace tirn
