#pragma once
// Changing levels: the level cache, companions that follow through the stairs, and the
// guardians that muster on the way back up with the quest item.
#include <vector>

#include "game/world/types.h"

namespace tirn {

class GameState;

// Companions close enough follow through the stairs: tame, alive, within this distance.
inline constexpr Int kFollowDistance = 3;
// How far around the player a follower may be set down.
inline constexpr Int kFollowerPlacementRadius = 4;
// Escape guardians are drawn as if the level were this much deeper.
inline constexpr Int kRestockDepthBonus = 3;

// Takes the companions that follow out of the current level's list, in list order.
std::vector<Monster> takeFollowers(GameState& g);
// Sets each follower down on the nearest free cell around the player; one with no room is lost.
void placeFollowers(GameState& g, std::vector<Monster> followers);
// "Your feral cat follows you." / "Your 2 companions follow you."; nothing for none.
void noteFollowers(GameState& g, const std::vector<Monster>& followers);
// The first cell a monster may enter in growing squares around origin (radius 1 to 4).
bool nearestFreeTile(const GameState& g, Position origin, Position* out);
// Adds the escape guardians to a level once; marks it restocked even when none fit.
void restockForEscape(GameState& g, Level& level);

}  // namespace tirn
