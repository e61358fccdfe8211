// Placeholders for rules not written yet, so that other areas link meanwhile.
// Each body moves to its real file when that area is written; this file then goes away.
#include "game/game_state.h"
#include "game/placement.h"

namespace tirn {

bool GameState::SpawnDebugMonster() { return false; }
void GameState::advanceMonsters() {}
void GameState::attackMonster(Int) {}
bool GameState::damageMonster(Int, Int, const std::string&, const std::string&) { return false; }
std::pair<std::string, bool> GameState::applyAcidCoat() { return {"", false}; }
void GameState::throwSlimeGlob(Int, Position) {}
bool GameState::freeTileNear(Position, Position*) const { return false; }
void placeMonsters(Level&, Int, RandGen&) {}

}  // namespace tirn
