#pragma once
// The quest catalogue: what the hero goes down to recover, and every line said about it.
#include <cstdint>
#include <vector>

#include "game/world/types.h"

namespace tirn {

// The sixteen quests, in table order.
const std::vector<Quest>& questTable();

// The quest of a run: one draw in [0, 16) from a generator seeded with seed ^ the quest stream.
Quest pickQuest(std::uint64_t seed);

}  // namespace tirn
