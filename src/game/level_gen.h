#pragma once
// Level generation: GenerateLevel builds the whole level of a depth from the run seed.
// Depths 1 to 6 are rooms and corridors, 7 and deeper are caves.
#include <cstdint>

#include "game/types.h"

namespace tirn {

Level GenerateLevel(Int w, Int h, Int depth, std::uint64_t runSeed);

}  // namespace tirn
