/*
 * Builds the remains a dying monster leaves, puts them on the level and resolves eating them. A
 * corpse carries its monster kind and drop turn, and eating later reads both: the kind gives its
 * class, the turn its age. Eating returns a message and whether the item was used up, so the
 * caller must remove it.
 */
#include "game/items/corpses.h"

#include <algorithm>

#include "game/world/game_state.h"
#include "game/creatures/monsters.h"
#include "game/world/turn_cycle.h"

namespace tirn {

Item makeCorpse(MonsterKind kind, Int turn) {
  Item it;
  it.Kind = ItemFood;
  it.IsCorpse = true;
  it.Glyph = U'%';
  it.Color = "\x1b[38;5;143m";
  it.Name = monsterTemplate(kind).Name + " corpse";
  it.Nutrition = corpseNutrition(kind);
  it.CorpseKind = kind;
  it.SpawnTurn = turn;
  return it;
}

Item makeSlimeGlob() {
  Item it;
  it.Kind = ItemCurio;
  it.Effect = EffectAcid;
  it.Name = "slime glob";
  it.Glyph = U'&';
  it.Color = "\x1b[38;5;118m";
  return it;
}

// With a limit of 60, a corpse dropped on turn 100 is still fresh on turn 159 and rotten from 160.
bool corpseRotten(const Item& corpse, Int now) { return now - corpse.SpawnTurn >= kCorpseRotTurns; }

void GameState::dropCorpse(MonsterKind kind, Position pos) {
  if (!rng) return;
  for (const PlacedItem& p : CurrentLevel.Items) {
    if (p.Position == pos) return;  // one item per cell; the remains are lost
  }
  Item left;
  if (kind == MonsterGreenSlime) {
    left = makeSlimeGlob();
  } else {
    const Int roll = rng->Intn(100);
    // Rolls 0 to 54 leave a corpse, 55 in 100; slime globs skip this roll.
    if (roll > 54) return;
    left = makeCorpse(kind, turns);
  }
  CurrentLevel.Items.push_back(PlacedItem{left, pos, 0, false});
}

std::pair<std::string, bool> GameState::eatItem(const Item& item) {
  if (item.IsCorpse) return eatCorpse(item);
  return {eatFood(item), true};
}

std::pair<std::string, bool> GameState::eatCorpse(const Item& item) {
  const CorpseClass cls = CorpseClassOf(item.CorpseKind);
  // Tested before rot, so a refused corpse never hurts the player or gets used up.
  if (cls == CorpseClass::Inedible) return {"You can't bring yourself to eat the " + item.Name + ".", false};
  if (corpseRotten(item, turns)) {
    hurtPlayer(3, "rotten food");
    return {"The " + item.Name + " is rotten -- you feel sick.", true};
  }
  if (cls == CorpseClass::Diseased && rng) {
    const Int roll = rng->Intn(100);
    if (roll < 35) {
      hurtPlayer(4, "a diseased corpse");
      // A diseased meal still feeds a third: nutrition 100 adds 33, clamped to kMaxHunger.
      Player.Hunger = std::clamp<Int>(Player.Hunger + item.Nutrition / 3, 0, kMaxHunger);
      return {"The " + item.Name + " was diseased -- you feel ill.", true};
    }
  }
  return {eatFood(item), true};
}

}  // namespace tirn
