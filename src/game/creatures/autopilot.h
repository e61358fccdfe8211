#pragma once
// The autopilot's pieces, used by GameState::DemoMove: it fights what it sees, dives for the
// down stairs, and otherwise walks to the nearest edge of the explored map.
#include <optional>

#include "game/world/types.h"

namespace tirn {

class GameState;

// The movement key for a direction (dx, dy each -1, 0 or 1); '.' for (0, 0).
char32_t stepRune(Int dx, Int dy);

// The first step of a shortest path from the player toward dest, or nothing.
std::optional<char32_t> demoStep(const GameState& g, Position dest);

// The nearest non-tame monster in view (every monster counts when there is no visible grid).
std::optional<Position> nearestVisibleMonster(const GameState& g);

// The nearest seen walkable cell next to unseen ground, other than the player's own cell.
std::optional<Position> nearestUnseenFrontier(const GameState& g);

// True when an orthogonal neighbour of (x, y) is on the map and has never been seen.
bool bordersUnseen(const Level& level, Int x, Int y);

}  // namespace tirn
