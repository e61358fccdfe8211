#pragma once
// Corpses and slime globs: the items dying monsters leave behind, and how long a corpse
// stays fit to eat. Their hazards (diseased, inedible) and nutrition are kept with the
// monster catalogue (game/monsters.h).
#include "game/world/types.h"

namespace tirn {

// Turns after its drop at which a corpse counts as rotten.
inline constexpr Int kCorpseRotTurns = 60;

// The corpse of a monster kind, dropped on turn `turn`.
Item makeCorpse(MonsterKind kind, Int turn);
// The acid-laden glob a green slime leaves instead of a corpse.
Item makeSlimeGlob();
// A corpse dropped on `spawnTurn` is rotten once kCorpseRotTurns have passed by `now`.
bool corpseRotten(const Item& corpse, Int now);

}  // namespace tirn
