#pragma once
// What level generation puts on a freshly built level, each step with its own stream:
// items first, then monsters, then (room levels only) the shop's wares.
#include "game/world/rand_gen.h"
#include "game/world/types.h"

namespace tirn {

void placeItems(Level& level, Int depth, RandGen& rng);     // item catalogue
void placeMonsters(Level& level, Int depth, RandGen& rng);  // monster catalogue
void decorateShop(Level& level, Int depth, RandGen& rng);   // shops

}  // namespace tirn
