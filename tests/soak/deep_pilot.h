#pragma once
// A stronger player than the autopilot, for the soak only: it fights and dives as the
// autopilot does, but it also eats when hungry, drinks healing potions and rests when hurt,
// walks to the quest item on the deepest level, and carries it back up to the surface. The
// autopilot itself stays as plain as the demonstration bot needs it.
#include <string>

#include "game/world/game_state.h"

namespace tirn::soak {

// The keys of the pilot's next action (one command, with its chooser letter when it uses an
// item from the pack).
std::string DeepPilotKeys(GameState& gs);

// Makes a fresh game hardier (more hit points, a sharper blade, better armour), so that
// some soak games live long enough to see the deepest levels and the climb out.
void GiveHardyKit(GameState& gs);

}  // namespace tirn::soak
