#pragma once
// Whole-state checks that must hold between any two turns of any game.
#include <string>
#include <vector>

#include "game/world/game_state.h"

namespace tirn::soak {

// Every broken rule found, one line each; empty when the state is sound.
std::vector<std::string> CheckInvariants(const GameState& gs);

// Saves the game, loads the save and saves that again: "" when both saves are the same
// bytes, else where they part (or why the save did not load).
std::string SaveRoundTrip(GameState& gs);

}  // namespace tirn::soak
