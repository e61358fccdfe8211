#pragma once
// The occupation catalogue: the humble trades a hero starts from, with the weapon and the
// keepsake each one brings.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/types.h"

namespace tirn {

// The twenty occupations, in table order.
const std::vector<Occupation>& occupationTable();

// The occupation of a run: one draw in [0, 20) from a generator seeded with seed ^ its stream.
Occupation pickOccupation(std::uint64_t seed);

// The trade's everyday tool, with the statistics of its weapon tier; it never stacks.
Item buildStartingWeapon(const Occupation& occ);
// "An urchin, you grasp your sharpened stick and descend into the dark."
std::string buildOccupationLine(const Occupation& occ);
// The keepsake carried from the old life (not used for gold, which goes to the purse).
Item buildGoodsItem(const Occupation& occ);

// Coins a trade whose goods are gold starts with.
inline constexpr Int kGoldKeepsake = 5;

}  // namespace tirn
