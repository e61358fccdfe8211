#pragma once
// The player's step and the bump actions around it.
#include <string>

#include "game/world/types.h"

namespace tirn {

// The line logged on entering a special room; empty for RoomPlain and unknown kinds.
std::string roomLore(RoomKind kind);

}  // namespace tirn
