#pragma once
// Whole-state checks that must hold between any two turns of any game.
#include <string>
#include <vector>

#include "game/world/game_state.h"

namespace tirn::soak {

// Every broken rule found, one line each; empty when the state is sound.
std::vector<std::string> CheckInvariants(const GameState& gs);

}  // namespace tirn::soak
