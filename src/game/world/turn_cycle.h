#pragma once
// The end of a turn and the rules that hurt, heal, feed and raise the player.
#include <string>

#include "game/world/types.h"

namespace tirn {

class GameState;

inline constexpr Int kMaxHunger = 1000;
inline constexpr Int kStartingHunger = 650;
inline constexpr Int kMaxPlayerLevel = 50;
// Fewer monsters than this on a level lets a wandering one appear.
inline constexpr std::size_t kWanderingMonsterCap = 8;

// "Fainting" (0 or less), "Starving" (1-99), "Hungry" (100-299), "Fed" (300-799),
// "Satiated" (800 and more).
std::string hungerLabel(Int hunger);
// 4 for fainting down to 0 for satiated: a larger number is a worse band.
int hungerSeverity(Int hunger);
// Total experience needed to stand at level n: 10 * (n - 1) * n, and 0 for level 1.
Int xpForLevel(Int n);

// The steps of endTurn, in the order it runs them.
void tickHunger(GameState& g);
void tickLava(GameState& g);
void tickRegen(GameState& g);
void tickWanderingSpawn(GameState& g);
// A walkable cell free of the player and monsters for a wandering monster, preferring cells
// out of view; false when there is none.
bool freeWanderTile(GameState& g, Position* out);

}  // namespace tirn
