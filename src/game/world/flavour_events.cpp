/*
 * Holds the table of flavour events and decides when one fires. Rules describe an action in an
 * EggContext and call maybeEgg, which walks the table in order, filters by trigger and condition,
 * and rolls against the chance. The first success runs its effect and starts the cool-down kept in
 * the GameState. Rolls come from the gameplay generator, so changing the table's order, chances or
 * conditions also shifts the later random results of a seeded run.
 */
#include "game/world/flavour_events.h"

#include "game/world/game_state.h"

namespace tirn {
namespace {

void say(GameState& g, const char* text) { g.note(text); }

// Order matters within a trigger: special events stand before general ones and so get the first
// roll. A nullptr condition becomes an empty std::function, which maybeEgg treats as eligible.
std::vector<Egg> buildRegistry() {
  std::vector<Egg> eggs;
  // A chance of 100 passes on any roll from 0 to 99, yet the roll is still drawn from the
  // generator.
  eggs.push_back({"rat-ballistics", EggThrownCorpse, 100,
                  [](const EggContext& c) { return c.MonsterKind == MonsterRat && c.HitWall; },
                  [](GameState& g, const EggContext&) {
                    say(g, "The rat corpse smacks the wall with a wet thud and slides down. Magnificent.");
                  }});
  eggs.push_back({"splat", EggThrownItem, 20, nullptr, [](GameState& g, const EggContext& c) {
                    g.note("The " + c.ItemName + " bounces off the stone with an unsatisfying clack.");
                  }});
  // On depth 7 or 12 this fires 60% of the time; in the other 40% descent-echoes gets its 8% roll,
  // or 3.2% overall.
  eggs.push_back({"deep-milestone", EggDescend, 60, [](const EggContext& c) { return c.Depth == 7 || c.Depth == 12; },
                  [](GameState& g, const EggContext&) {
                    say(g, "The air changes -- colder, older. Fewer things down here remember the sun.");
                  }});
  eggs.push_back({"descent-echoes", EggDescend, 8, nullptr, [](GameState& g, const EggContext&) {
                    say(g, "Your footsteps echo a moment too long, as if something below is counting them.");
                  }});
  eggs.push_back({"overfed", EggEat, 25, [](const EggContext& c) { return c.AlreadyFull; },
                  [](GameState& g, const EggContext&) {
                    say(g, "You force it down. You really didn't need to. The dungeon judges you.");
                  }});
  eggs.push_back({"lucky-coin", EggPickup, 6, [](const EggContext&) { return true; },
                  [](GameState& g, const EggContext&) {
                    Int amount = 3;
                    // Intn(5) adds 0 to 4, so the find is worth 3 to 7 gold.
                    if (g.rng) amount += g.rng->Intn(5);
                    if (g.Player.Inventory) g.Player.Inventory->Gold += amount;
                    g.note("A stray coin glints in the dust -- heads. Lucky. (+" + std::to_string(amount) + " gold)");
                  }});
  eggs.push_back({"big-kill-quip", EggKill, 30,
                  [](const EggContext& c) { return c.MonsterKind == MonsterOgre || c.MonsterKind == MonsterTroll; },
                  [](GameState& g, const EggContext&) {
                    say(g, "It falls like a dropped wardrobe. The floor complains. So do your arms.");
                  }});
  eggs.push_back({"kill-quip", EggKill, 5, nullptr, [](GameState& g, const EggContext&) {
                    say(g, "Something skitters away in the dark, having seen enough.");
                  }});
  eggs.push_back({"fountain-reflection", EggDrink, 30, nullptr, [](GameState& g, const EggContext&) {
                    say(g, "For a heartbeat the water shows a face that isn't quite yours. Then it's still.");
                  }});
  eggs.push_back({"altar-silence", EggOffer, 25, nullptr, [](GameState& g, const EggContext&) {
                    say(g, "The stone is warm where the corpse lay. It remembers being asked.");
                  }});
  return eggs;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Egg>& eggRegistry() {
  static const std::vector<Egg> registry = buildRegistry();
  return registry;
}

void maybeEgg(GameState& g, const EggContext& ctx) {
  if (!g.rng) return;
  // An event on turn 100 silences turns 101 to 124, and turn 125 is open again. The eggEverFired
  // flag is needed because lastEggTurn starts at 0, which would otherwise mute the first 25 turns.
  // Returning here draws nothing from the generator.
  if (g.eggEverFired && g.turns - g.lastEggTurn < kEggCooldownTurns) return;
  for (const Egg& egg : eggRegistry()) {
    if (egg.On != ctx.Trigger) continue;
    if (egg.When && !egg.When(ctx)) continue;
    const Int roll = g.rng->Intn(100);
    // A failed roll moves on to the next event of the same trigger, so an ogre kill that misses
    // its 30% can still get the general quip.
    if (roll >= egg.Chance) continue;
    egg.Do(g, ctx);
    g.lastEggTurn = g.turns;
    g.eggEverFired = true;
    return;
  }
}

}  // namespace tirn
