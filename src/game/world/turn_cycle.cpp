/*
 * Runs the end of a turn and the rules that change the player's hunger, hit points and level.
 * endTurn applies hunger, lava, regeneration and wandering monsters, then lets the monsters act.
 * Damage from these steps goes through hurtPlayer, which sets Dead and records the cause, so later
 * steps test that flag. Experience enters through gainXP, which calls levelUp for each threshold
 * reached.
 */
#include "game/world/turn_cycle.h"

#include <algorithm>

#include "game/world/flavour_events.h"
#include "game/world/game_state.h"
#include "game/creatures/monsters.h"

namespace tirn {

std::string hungerLabel(Int hunger) {
  if (hunger <= 0) return "Fainting";
  if (hunger < 100) return "Starving";
  if (hunger < 300) return "Hungry";
  if (hunger < 800) return "Fed";
  return "Satiated";
}

// Uses the same limits as hungerLabel, and the two must change together: tickHunger compares
// severities while eatFood compares labels.
int hungerSeverity(Int hunger) {
  if (hunger <= 0) return 4;
  if (hunger < 100) return 3;
  if (hunger < 300) return 2;
  if (hunger < 800) return 1;
  return 0;
}

// Totals, not steps: level 2 needs 20, level 3 needs 60, level 4 needs 120.
Int xpForLevel(Int n) { return n < 2 ? 0 : 10 * (n - 1) * n; }

std::string GameState::HungerStatus() const { return hungerLabel(Player.Hunger); }

void tickHunger(GameState& g) {
  Player& p = g.Player;
  const int before = hungerSeverity(p.Hunger);
  // Stops at 0, and the turn that reaches 0 already hurts, as does each later turn without food.
  if (p.Hunger > 0) --p.Hunger;
  if (p.Hunger < 1) {
    g.hurtPlayer(1, "starvation");
    return;
  }
  const int after = hungerSeverity(p.Hunger);
  // Speaks only when a band is crossed downwards: 300 to 299 goes from 1 to 2 and gives the hungry
  // message, while 800 to 799 goes from 0 to 1 in silence.
  if (after <= before) return;
  if (after == 2) g.note("You are getting hungry.");
  if (after == 3) g.note("You are starving! Find food.");
}

void tickLava(GameState& g) {
  const Player& p = g.Player;
  // The bounds test must precede At, which indexes the grid unchecked.
  if (p.Dead || !g.isInBounds(p.X, p.Y) || g.CurrentLevel.At(p.X, p.Y) != LAVA) return;
  g.note("The lava sears you!");
  g.hurtPlayer(8, "molten lava");
}

void tickRegen(GameState& g) {
  Player& p = g.Player;
  if (p.HitPoints >= p.MaxHitPoints) {
    // Full health clears the counter, so a new wound waits the whole interval.
    p.regenCounter = 0;
    return;
  }
  // A fainting player does not knit, but keeps what he had accumulated.
  if (p.Hunger <= 0) return;
  ++p.regenCounter;
  // Counting from 0, the counter passes 7 on the eighth turn, which gives one hit point per eight
  // turns.
  if (p.regenCounter > 7) {
    p.regenCounter = 0;
    g.healPlayer(1);
  }
}

bool freeWanderTile(GameState& g, Position* out) {
  const Level& lvl = g.CurrentLevel;
  std::vector<Position> all, hidden;
  for (Int y = 0; y < lvl.Height(); ++y) {
    for (Int x = 0; x < static_cast<Int>(lvl.Tiles[y].size()); ++x) {
      if (!IsWalkable(lvl.At(x, y))) continue;
      if (x == g.Player.X && y == g.Player.Y) continue;
      const Position pos{x, y};
      if (std::any_of(lvl.Monsters.begin(), lvl.Monsters.end(), [&](const Monster& m) { return m.Pos() == pos; })) {
        continue;
      }
      all.push_back(pos);
      // The visibility grid may be smaller than the map; a cell it does not cover counts as out of
      // view.
      const bool inView = y < static_cast<Int>(g.visible.size()) && x < static_cast<Int>(g.visible[y].size()) &&
                          g.visible[y][x];
      if (!inView) hidden.push_back(pos);
    }
  }
  const std::vector<Position>& pool = hidden.empty() ? all : hidden;
  if (pool.empty() || !g.rng) return false;
  const Int idx = g.rng->Intn(static_cast<Int>(pool.size()));
  *out = pool[idx];
  return true;
}

void tickWanderingSpawn(GameState& g) {
  // These tests come before the roll, so a dead player or a full level uses up no random number.
  if (g.Player.Dead || !g.rng || g.CurrentLevel.Monsters.size() >= kWanderingMonsterCap) return;
  const Int chance = g.rng->Intn(100);
  // Rolls 0 and 1 pass, a chance of 2 in 100 per turn.
  if (chance >= 2) return;
  Position cell;
  if (!freeWanderTile(g, &cell)) return;
  const MonsterKind kind = rollMonsterKind(g.CurrentDepth(), *g.rng);
  Monster m = monsterTemplate(kind);
  m.X = cell.X;
  m.Y = cell.Y;
  g.CurrentLevel.Monsters.push_back(m);
}

void GameState::endTurn() {
  ++turns;
  deepestDepth = std::max(deepestDepth, CurrentLevel.Depth);
  tickHunger(*this);
  tickLava(*this);
  // Hunger or lava may just have killed the player, and healPlayer does not test Dead, so a corpse
  // could regain hit points without this check.
  if (!Player.Dead) tickRegen(*this);
  tickWanderingSpawn(*this);
  advanceMonsters();
}

void GameState::hurtPlayer(Int amount, const std::string& source) {
  // Death is final: a blow landing on a body already dead must not rewrite its cause.
  if (Player.Dead) return;
  Player.HitPoints -= amount;
  if (Player.HitPoints > 0) return;
  Player.HitPoints = 0;
  Player.Dead = true;
  deathCause = source;
  note("You die from " + source + ".");
}

void GameState::healPlayer(Int amount) {
  Player.HitPoints = std::min(Player.MaxHitPoints, Player.HitPoints + amount);
}

// One award can raise several levels: 70 experience takes a level 1 player past 20 and 60 to level
// 3, short of the 120 for level 4. At the top level experience still adds up.
void GameState::gainXP(Int amount) {
  if (amount < 1) return;
  Player.Experience += amount;
  while (Player.Level < kMaxPlayerLevel && Player.Experience >= xpForLevel(Player.Level + 1)) levelUp();
}

void GameState::levelUp() {
  tirn::Player& p = Player;
  const Int before = p.Level;
  ++p.Level;
  p.MaxHitPoints += 5;
  // The old level decides: leaving levels 1, 3, 5 and so on adds one to hit. BaseAC goes by the
  // new level and drops at 3, 6, 9.
  if (before % 2 == 1) ++p.BaseToHit;
  if (p.Level % 3 == 0) --p.BaseAC;
  // Uses the maximum already raised above. With 4 of 20 hit points the maximum becomes 25, the
  // gain is 8 + 5, and the player stands at 17.
  p.HitPoints = std::min(p.MaxHitPoints, p.HitPoints + p.MaxHitPoints * 35 / 100 + 5);
  note("Welcome to level " + std::to_string(p.Level) + "! You feel stronger.");
}

std::string GameState::eatFood(const Item& item) {
  // Read before the meal changes Hunger, since both the egg context and the closing message need
  // the earlier state.
  const bool wasSatiated = hungerLabel(Player.Hunger) == "Satiated";
  EggContext ctx;
  ctx.Trigger = EggEat;
  ctx.ItemName = item.Name;
  ctx.Depth = CurrentDepth();
  ctx.AlreadyFull = wasSatiated;
  maybeEgg(*this, ctx);

  // Food beyond the limit is wasted: 650 plus 500 ends at 1000.
  Player.Hunger = std::clamp<Int>(Player.Hunger + item.Nutrition, 0, kMaxHunger);
  std::string msg = "You eat the " + item.Name + ".";
  if (Player.HitPoints < Player.MaxHitPoints && rng) {
    // The roll is made only for a wounded player, so eating at full health leaves the generator
    // untouched.
    const Int roll = rng->Intn(100);
    if (roll < 40) {
      const Int healed = rollDice(1, 4, 0, *rng);
      healPlayer(healed);
      msg += " The meal restores you a little.";
    }
  }
  if (!wasSatiated && hungerLabel(Player.Hunger) == "Satiated") msg += " You feel satisfied.";
  return msg;
}

}  // namespace tirn
