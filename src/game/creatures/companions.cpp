// Feral cats and tame companions: corpses as lures and meals, and the companion's action.
#include "game/creatures/companions.h"

#include <algorithm>
#include <functional>

#include "game/world/game_state.h"
#include "game/creatures/monster_turns.h"
#include "game/creatures/monsters.h"

namespace tirn {
namespace {

// Colour of a tamed cat: bold orange.
constexpr const char* kCompanionColor = "\x1b[1;38;5;215m";
// Hit points a wounded cat regains from a corpse.
constexpr Int kCorpseMealHeal = 3;

// Only a rat corpse the player dropped lures a cat; rat corpses left by kills do not.
bool isOfferedRatCorpse(const Item& it) { return it.IsCorpse && it.CorpseKind == MonsterRat && it.Dropped; }
bool isAnyCorpse(const Item& it) { return it.IsCorpse; }

// Returns the first match in list order. The index holds only until the item list changes.
Int corpseIndexAt(const GameState& g, Position pos, const std::function<bool(const Item&)>& match) {
  const auto& items = g.CurrentLevel.Items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Position == pos && match(items[i].Item)) return static_cast<Int>(i);
  }
  return -1;
}

// The radius is inclusive, and on a tie the item earlier in the list wins. When nothing matches,
// *out is left untouched.
bool nearestCorpse(const GameState& g, Position pos, Int radius, const std::function<bool(const Item&)>& match,
                   Position* out) {
  Int best = -1;
  for (const PlacedItem& p : g.CurrentLevel.Items) {
    if (!match(p.Item)) continue;
    const Int d = Distance(pos, p.Position);
    if (d > radius) continue;
    if (best < 0 || d < best) {
      best = d;
      if (out) *out = p.Position;
    }
  }
  return best >= 0;
}

// Checks nothing, so the caller must have made sure that the cell can be entered.
void moveTo(GameState& g, Int idx, Position to) {
  Monster& m = g.CurrentLevel.Monsters[idx];
  m.X = to.X;
  m.Y = to.Y;
}

// The first greedy step toward `target` that the cat may take; false when it is stuck.
bool creepToward(GameState& g, Int idx, Position target) {
  for (const Position& s : chaseSteps(g.CurrentLevel.Monsters[idx].Pos(), target)) {
    if (canMonsterEnter(g, s)) {
      moveTo(g, idx, s);
      return true;
    }
  }
  return false;
}

// Shifts the indices of all later items, so any item index found earlier must be looked up again.
void removeItem(GameState& g, Int itemIdx) { g.CurrentLevel.Items.erase(g.CurrentLevel.Items.begin() + itemIdx); }

void followPlayer(GameState& g, Int idx) {
  const Position from = g.CurrentLevel.Monsters[idx].Pos();
  const Position player = g.Player.Pos();
  Position step;
  // Close to the player the companion strolls instead of closing in, and it stays put if the
  // chosen cell cannot be entered.
  if (Distance(from, player) <= 2) {
    step = wanderStep(g, from);
    if (canMonsterEnter(g, step)) moveTo(g, idx, step);
    return;
  }
  // The greedy step is tried only when the path search fails. If both fail, the companion waits.
  if (stepAlongPathTo(g, from, player, kFlightSearchDepth, &step) || stepTowardOpen(g, from, player, &step)) {
    moveTo(g, idx, step);
  }
}

}  // namespace

Int ratCorpseIndexAt(const GameState& g, Position pos) { return corpseIndexAt(g, pos, isOfferedRatCorpse); }
Int anyCorpseIndexAt(const GameState& g, Position pos) { return corpseIndexAt(g, pos, isAnyCorpse); }

bool nearestRatCorpse(const GameState& g, Position pos, Int radius, Position* out) {
  return nearestCorpse(g, pos, radius, isOfferedRatCorpse, out);
}

bool nearestAnyCorpse(const GameState& g, Position pos, Int radius, Position* out) {
  return nearestCorpse(g, pos, radius, isAnyCorpse, out);
}

// Engaged is not touched, so adjacentAlly ignores a companion until it has made its first attack.
void tameMonster(GameState& g, Int idx) {
  Monster& m = g.CurrentLevel.Monsters[idx];
  m.Tame = true;
  m.Fleeing = false;
  m.Color = kCompanionColor;
}

bool catLureToCorpse(GameState& g, Int idx) {
  const Position at = g.CurrentLevel.Monsters[idx].Pos();
  const Int here = ratCorpseIndexAt(g, at);
  if (here >= 0) {
    // The corpse is eaten whatever the roll says, so each offering gives one chance at taming.
    removeItem(g, here);
    const Int r = g.rng->Intn(100);
    const std::string name = g.CurrentLevel.Monsters[idx].Name;
    // Rolls 55 to 99 only feed the cat, which is 45 percent. Rolls 0 to 54 tame it.
    if (r > 54) {
      g.note("The " + name + " devours the rat corpse and licks its chops.");
    } else {
      tameMonster(g, idx);
      g.note("The " + name + " gulps down the rat and decides you're worth following!");
    }
    return true;
  }
  Position corpse;
  if (!nearestRatCorpse(g, at, monsterSightRadius(g.CurrentDepth()), &corpse)) return false;
  const Int r = g.rng->Intn(100);
  // The cat creeps closer on 40 percent of its turns. On the others, or when it is stuck, the
  // result is false and the action is still unspent.
  return r < 40 && creepToward(g, idx, corpse);
}

bool catEatNearbyCorpse(GameState& g, Int idx) {
  const Position at = g.CurrentLevel.Monsters[idx].Pos();
  const Int here = anyCorpseIndexAt(g, at);
  if (here >= 0) {
    removeItem(g, here);
    Monster& m = g.CurrentLevel.Monsters[idx];
    // Healing stops at the maximum: a cat at 3 of 5 ends at 5, not 6. A cat in full health still
    // uses up the corpse.
    if (m.HitPoints < m.MaxHitPoints) m.HitPoints = std::min(m.HitPoints + kCorpseMealHeal, m.MaxHitPoints);
    g.note("The " + m.Name + " eats a corpse.");
    return true;
  }
  Position corpse;
  if (!nearestAnyCorpse(g, at, monsterSightRadius(g.CurrentDepth()), &corpse)) return false;
  const Int r = g.rng->Intn(100);
  // The pull is weaker than that of an offered rat: a step is tried on rolls 0 to 24 only.
  return r < 25 && creepToward(g, idx, corpse);
}

Int nearestEnemy(const GameState& g, Position pos, Int radius) {
  const auto& ms = g.CurrentLevel.Monsters;
  Int pick = -1;
  Int best = -1;
  for (size_t i = 0; i < ms.size(); ++i) {
    const Monster& e = ms[i];
    // Monsters killed earlier in the phase are still in the list with no hit points, so they must
    // be skipped or companions would keep clawing them.
    if (e.Tame || e.Peaceful || e.HitPoints <= 0) continue;
    const Int d = Distance(pos, e.Pos());
    if (d > radius) continue;
    if (best < 0 || d < best) {
      best = d;
      pick = static_cast<Int>(i);
    }
  }
  return pick;
}

// Fighting comes first. Eating and following happen only with no enemy in range, and only a feral
// cat eats. A companion that is not yet adjacent heads for a flanking cell and does nothing if no
// step is open.
void tameAct(GameState& g, Int idx) {
  const Position at = g.CurrentLevel.Monsters[idx].Pos();
  const Int enemy = nearestEnemy(g, at, monsterSightRadius(g.CurrentDepth()));
  if (enemy < 0) {
    // From here on adjacentAlly passes this companion over, until it attacks again.
    g.CurrentLevel.Monsters[idx].Engaged = false;
    if (g.CurrentLevel.Monsters[idx].Kind == MonsterFeralCat && catEatNearbyCorpse(g, idx)) return;
    followPlayer(g, idx);
    return;
  }
  const Position target = g.CurrentLevel.Monsters[enemy].Pos();
  if (Distance(at, target) == 1) {
    tamedAttack(g, idx, enemy);
    return;
  }
  Position step;
  if (stepTowardOpen(g, at, bestFlankTile(g, at, target), &step)) moveTo(g, idx, step);
}

void tamedAttack(GameState& g, Int idx, Int enemyIdx) {
  auto& ms = g.CurrentLevel.Monsters;
  // Set before the roll, so even a miss makes the companion a target for monsters.
  ms[idx].Engaged = true;
  const std::string pet = ms[idx].Name;
  const std::string foe = ms[enemyIdx].Name;
  if (!rollToHit(ms[idx].ToHitBonus, ms[enemyIdx].AC, *g.rng)) {
    g.note("Your " + pet + " misses the " + foe + ".");
    return;
  }
  ms[enemyIdx].HitPoints -= rollDice(ms[idx].DamageDice, ms[idx].DamageSides, ms[idx].DamageBonus, *g.rng);
  if (ms[enemyIdx].HitPoints > 0) {
    g.note("Your " + pet + " claws the " + foe + ".");
    return;
  }
  // The dead enemy stays in the list, blocking its cell, until the monster phase ends.
  const MonsterKind kind = ms[enemyIdx].Kind;
  // The bookkeeping of a kill is done here rather than through damageMonster, whose erase would
  // shift the indices of later monsters, perhaps the companion's own. The player gets the kill
  // count and the experience.
  const Position at = ms[enemyIdx].Pos();
  const Int xp = ms[enemyIdx].XPValue;
  ++g.kills;
  ++g.killsByMonster[ms[enemyIdx].Name];
  g.dropCorpse(kind, at);
  g.gainXP(xp);
  g.note("Your " + pet + " tears the " + foe + " apart!");
}

}  // namespace tirn
