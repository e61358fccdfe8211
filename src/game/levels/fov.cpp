#include "game/levels/fov.h"

#include "game/world/game_state.h"
#include "game/levels/shadowcast.h"

namespace tirn {

FOVSet computeFOV(const std::function<bool(Int, Int)>& blocked, Position origin, Int radius, Int width,
                  Int height) {
  FOVSet seen;
  seen.reserve(static_cast<std::size_t>(4 * (radius + 1) * (radius + 1)));
  seen.insert(origin);
  shadowcast(
      blocked,
      [&seen](Int x, Int y) {
        seen.insert({x, y});
        return false;
      },
      origin, radius, width, height);
  return seen;
}

bool sightBlockedAt(const Level& level, Int x, Int y) { return !level.InBounds(x, y) || BlocksSight(level.At(x, y)); }

void GameState::updateFOV() {
  const Level& lv = CurrentLevel;
  if (lv.Tiles.empty()) return;
  const std::size_t rows = lv.Tiles.size();
  const std::size_t cols = lv.Tiles[0].size();

  bool seenFits = CurrentLevel.Seen.size() == rows;
  for (std::size_t y = 0; seenFits && y < rows; ++y) seenFits = CurrentLevel.Seen[y].size() == cols;
  if (!seenFits) CurrentLevel.Seen.assign(rows, std::vector<bool>(cols, false));
  visible.assign(rows, std::vector<bool>(cols, false));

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
  shadowcast([&lv](Int x, Int y) { return sightBlockedAt(lv, x, y); }, mark, origin, kPlayerSightRadius,
             static_cast<Int>(cols), static_cast<Int>(rows));
}

bool GameState::tileVisible(Int x, Int y) const {
  return y >= 0 && y < static_cast<Int>(visible.size()) && x >= 0 && x < static_cast<Int>(visible[y].size()) &&
         visible[y][x];
}

}  // namespace tirn
