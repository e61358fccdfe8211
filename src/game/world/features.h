#pragma once
// Dungeon features the player works with directly: fountains, altars and doors.
#include "game/world/types.h"

namespace tirn {

class GameState;

// Offerings an altar accepts before it falls silent.
inline constexpr Int kAltarOfferings = 3;

// Offerings the altar at pos still accepts (kAltarOfferings when it has had none).
Int altarRemaining(const Level& level, Position pos);
// Counts one offering against the altar at pos.
void consumeAltarUse(Level& level, Position pos);
// The first pack slot (0..25) holding a corpse, or -1.
Int firstCorpseSlot(const GameState& g);
// Raises a snapping turtle beside the player, or says the water roils when there is no room.
void spawnFountainTurtle(GameState& g);

}  // namespace tirn
