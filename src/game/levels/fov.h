#pragma once
// Field of view: recursive shadowcasting over eight octants. The player sees with radius 8;
// monsters use the same caster with their own radius.
#include <functional>
#include <unordered_set>

#include "game/world/types.h"

namespace tirn {

using FOVSet = std::unordered_set<Position, PositionHash>;

// blocked(x, y) says whether sight stops at a cell on the map; cells off the map always stop
// it. The origin is always in the result; a cell is in it when light reaches it and it lies
// within the circle of `radius` (the boundary included), blocking cells included.
FOVSet computeFOV(const std::function<bool(Int, Int)>& blocked, Position origin, Int radius, Int width, Int height);

// The sight blocker of the player and of monsters: off the map, a wall or a closed door.
bool sightBlockedAt(const Level& level, Int x, Int y);

inline constexpr Int kPlayerSightRadius = 8;

}  // namespace tirn
