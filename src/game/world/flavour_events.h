#pragma once
// Flavour events: now and then an ordinary action earns an extra line of humour or a small
// gift. Rules that can trigger one call maybeEgg with a small context; at most one event
// fires per call, with a cool-down of kEggCooldownTurns between any two.
#include <functional>
#include <string>
#include <vector>

#include "game/world/types.h"

namespace tirn {

class GameState;

enum EggTrigger : Int {
  EggThrownCorpse = 0,  // a thrown corpse comes to rest
  EggThrownItem = 1,    // a thrown item other than a corpse comes to rest
  EggKill = 2,          // a monster is killed
  EggEat = 3,           // the player eats food
  EggDrink = 4,         // the player drinks from a fountain
  EggDescend = 5,       // the player descends a stair
  EggPickup = 6,        // a step picks up an item automatically (gold included)
  EggOffer = 7,         // an offering is accepted at an altar
};

struct EggContext {
  EggTrigger Trigger = EggThrownCorpse;
  tirn::MonsterKind MonsterKind = MonsterRat;  // killed monster, or thrown/offered corpse
  std::string ItemName;                        // eaten, picked up or thrown item; "gold" for gold
  Int Depth = 0;                               // the current depth (after a descent, the new one)
  bool HitWall = false;                        // throws: the cell beyond the resting place blocks
  bool AlreadyFull = false;                    // eating: the player was satiated before the meal
};

struct Egg {
  std::string Name;
  EggTrigger On = EggThrownCorpse;
  Int Chance = 0;                                    // percent
  std::function<bool(const EggContext&)> When;       // empty: always eligible
  std::function<void(GameState&, const EggContext&)> Do;
};

inline constexpr Int kEggCooldownTurns = 25;

// The fixed table of events, in the order they are offered.
const std::vector<Egg>& eggRegistry();

// Offers the events of ctx.Trigger; each eligible event costs one draw of the game's
// generator, in table order, until one fires.
void maybeEgg(GameState& g, const EggContext& ctx);

}  // namespace tirn
