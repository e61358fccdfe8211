// Placeholders for rules not written yet, so that other areas link meanwhile.
// Each body moves to its real file when that area is written; this file then goes away.
#include "game/game_state.h"

namespace tirn {

void GameState::updateFOV() {}

}  // namespace tirn
