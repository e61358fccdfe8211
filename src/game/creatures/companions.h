#pragma once
// Tame companions and feral cats: taming with dropped rat corpses, eating corpses, and the
// action of a tame monster (hunt the nearest enemy, flank it, claw it, or stay near the player).
#include "game/world/types.h"

namespace tirn {

class GameState;

// An untamed cat that sees the player goes for a dropped rat corpse; true when that used its action.
bool catLureToCorpse(GameState& g, Int idx);
// A cat goes for any corpse; true when that used its action.
bool catEatNearbyCorpse(GameState& g, Int idx);
// Cell of the nearest offered rat corpse (or of any corpse) within `radius`.
bool nearestRatCorpse(const GameState& g, Position pos, Int radius, Position* out);
bool nearestAnyCorpse(const GameState& g, Position pos, Int radius, Position* out);
// First level item on pos that is an offered rat corpse (or any corpse), or -1.
Int ratCorpseIndexAt(const GameState& g, Position pos);
Int anyCorpseIndexAt(const GameState& g, Position pos);
// Index of the nearest hostile living monster within radius, or -1; no line of sight needed.
Int nearestEnemy(const GameState& g, Position pos, Int radius);
void tameAct(GameState& g, Int idx);
void tamedAttack(GameState& g, Int idx, Int enemyIdx);
// Makes monster `idx` the player's companion.
void tameMonster(GameState& g, Int idx);

}  // namespace tirn
