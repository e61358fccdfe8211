#pragma once
// The monster phase of a turn and the movement routines monsters and companions share.
// Monsters are addressed by their index in the current level's list: the list may grow while
// a phase runs (slime splits), so no reference into it is held across a rule that could add.
#include <vector>

#include "game/world/types.h"

namespace tirn {

class GameState;

// Energy one action costs; a monster gains its Speed (12 when Speed < 1) every turn.
inline constexpr Int kActionCost = 12;
// How many steps a flight or path search looks ahead.
inline constexpr Int kFlightSearchDepth = 9;

Int monsterSpeed(const Monster& m);

// One action of monster `idx`.
void monsterAct(GameState& g, Int idx);
// True when monster `idx` sees the player from its own cell.
bool monsterSeesPlayer(const GameState& g, Int idx);
// True when the shadowcast field of view from `origin` with `radius` (walls, closed doors and
// the map's edge stopping sight) holds `target`: the same answer as a lookup in computeFOV.
bool sightReaches(const Level& level, Position origin, Int radius, Position target);

// Up to three greedy steps from src toward dst, best first.
std::vector<Position> chaseSteps(Position src, Position dst);
// A random neighbour of pos or pos itself (one draw).
Position wanderStep(GameState& g, Position pos);
// Moves monster `idx` one flight step away from the player; false when it found none.
bool fleeFromPlayer(GameState& g, Int idx);
// The flight step of a monster at `from` running from `away`.
bool fleeStep(const GameState& g, Position from, Position away, Int maxSteps, Position* out);
// The first step of a shortest path from `from` to `goal`, searching `maxSteps` around goal.
bool stepAlongPathTo(const GameState& g, Position from, Position goal, Int maxSteps, Position* out);
// The enterable neighbour of target nearest to from; target itself when none is enterable.
Position bestFlankTile(const GameState& g, Position from, Position target);
// The enterable neighbour of from that gets strictly closer to goal, the closest first.
bool stepTowardOpen(const GameState& g, Position from, Position goal, Position* out);

}  // namespace tirn
