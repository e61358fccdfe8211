#pragma once
// Melee between the player, monsters and companions, and its side effects (fight-back,
// slime splitting, theft). GameState::attackMonster and GameState::damageMonster are the
// entry points other rules use; these are the steps they and the monster phase share.
#include "game/world/types.h"

namespace tirn {

class GameState;

// Outcome of a wounded monster's reaction to a player blow.
enum fightBackResult : Int { FightBackNone = 0, FightBackNoEffect = 1, FightBackShatter = 2, FightBackRally = 3 };

// Damage of one player blow (draws the weapon die).
Int playerDamage(GameState& g);
void monsterAttackPlayer(GameState& g, Int idx);
// Index of the first tame, engaged, living monster adjacent to pos, or -1.
Int adjacentAlly(const GameState& g, Position pos);
void monsterAttackAlly(GameState& g, Int idx, Int allyIdx);
fightBackResult rollFightBack(GameState& g, Int idx);
void applyFightBack(GameState& g, Int idx);
// Splits wounded slime `idx` into two, sharing remainingHP between them.
void splitMonster(GameState& g, Int idx, Int remainingHP);
// A kobold next to the player tries to steal; true when it took something.
bool koboldSteal(GameState& g, Int idx);

}  // namespace tirn
