#include "game/levels/fov.h"

#include <algorithm>
#include <array>

#include "game/world/game_state.h"
#include "game/levels/shadowcast.h"

namespace tirn {

const std::array<bool, 256>& sightBlockers() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = BlocksSight(static_cast<std::uint8_t>(c));
    return t;
  }();
  return table;
}

void GameState::updateFOV() {
  const Level& lv = CurrentLevel;
  if (lv.Tiles.empty()) return;
  const std::size_t rows = lv.Tiles.size();
  const std::size_t cols = lv.Tiles[0].size();

  bool seenFits = CurrentLevel.Seen.size() == rows;
  for (std::size_t y = 0; seenFits && y < rows; ++y) seenFits = CurrentLevel.Seen[y].size() == cols;
  if (!seenFits) CurrentLevel.Seen.assign(rows, std::vector<bool>(cols, false));
  // Cleared in place when the shape already fits: no allocation per move.
  bool visibleFits = visible.size() == rows;
  for (std::size_t y = 0; visibleFits && y < rows; ++y) visibleFits = visible[y].size() == cols;
  if (visibleFits) {
    for (auto& row : visible) std::fill(row.begin(), row.end(), false);
  } else {
    visible.assign(rows, std::vector<bool>(cols, false));
  }

  // The same cells computeFOV would return, written straight into the two grids.
  auto mark = [this](Int x, Int y) {
    visible[y][x] = true;
    CurrentLevel.Seen[y][x] = true;
    return false;
  };
  const Position origin = Player.Pos();
  // The origin is seen whatever it stands on; a player off the grid marks nothing.
  if (origin.Y >= 0 && origin.Y < static_cast<Int>(rows) && origin.X >= 0 && origin.X < static_cast<Int>(cols)) {
    mark(origin.X, origin.Y);
  }
  // The caster asks only about cells on the map; rows may be ragged in a damaged level.
  const std::array<bool, 256>& blocks = sightBlockers();
  auto blocked = [&lv, &blocks](Int x, Int y) {
    const auto& row = lv.Tiles[static_cast<std::size_t>(y)];
    return static_cast<std::size_t>(x) >= row.size() || blocks[row[static_cast<std::size_t>(x)].Type];
  };
  shadowcast(blocked, mark, origin, kPlayerSightRadius,
             static_cast<Int>(cols), static_cast<Int>(rows));
}

bool GameState::tileVisible(Int x, Int y) const {
  return y >= 0 && y < static_cast<Int>(visible.size()) && x >= 0 && x < static_cast<Int>(visible[y].size()) &&
         visible[y][x];
}

}  // namespace tirn
