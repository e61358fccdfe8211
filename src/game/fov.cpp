#include "game/fov.h"

#include "game/game_state.h"

namespace tirn {
namespace {

// One octant is mapped onto the map by the multipliers (xx, xy, yx, yy).
struct Octant {
  Int xx, xy, yx, yy;
};
constexpr Octant kOctants[8] = {{1, 0, 0, 1},  {0, 1, 1, 0},  {0, -1, 1, 0}, {-1, 0, 0, 1},
                                {-1, 0, 0, -1}, {0, -1, -1, 0}, {0, 1, -1, 0}, {1, 0, 0, -1}};

struct Caster {
  const std::function<bool(Int, Int)>& blocked;
  Position origin;
  Int radius;
  Int width;
  Int height;
  FOVSet& seen;

  // Scans rows `row`..radius of one octant between the slopes start (steep) and end (shallow),
  // recursing below every blocking run so each gap keeps its own narrowed cone.
  void castLight(Int row, double start, double end, const Octant& o) {
    if (start < end) return;
    double newStart = 0.0;
    for (Int j = row; j <= radius; ++j) {
      const Int dy = -j;
      bool inBlockedRun = false;
      for (Int dx = -j; dx <= 0; ++dx) {
        const double leftSlope = (static_cast<double>(dx) - 0.5) / (static_cast<double>(dy) + 0.5);
        const double rightSlope = (static_cast<double>(dx) + 0.5) / (static_cast<double>(dy) - 0.5);
        if (rightSlope > start) continue;
        if (end > leftSlope) break;

        const Int x = origin.X + dx * o.xx + dy * o.xy;
        const Int y = origin.Y + dx * o.yx + dy * o.yy;
        const bool onMap = x >= 0 && x < width && y >= 0 && y < height;
        if (onMap && dx * dx + j * j <= radius * radius) seen.insert({x, y});
        const bool blocks = !onMap || blocked(x, y);

        if (inBlockedRun) {
          if (blocks) {
            newStart = rightSlope;
          } else {
            inBlockedRun = false;
            start = newStart;
          }
        } else if (blocks && j < radius) {
          inBlockedRun = true;
          castLight(j + 1, start, leftSlope, o);
          newStart = rightSlope;
        }
      }
      if (inBlockedRun) break;
    }
  }
};

}  // namespace

FOVSet computeFOV(const std::function<bool(Int, Int)>& blocked, Position origin, Int radius, Int width,
                  Int height) {
  FOVSet seen;
  seen.reserve(static_cast<std::size_t>(4 * (radius + 1) * (radius + 1)));
  seen.insert(origin);
  Caster caster{blocked, origin, radius, width, height, seen};
  for (const Octant& o : kOctants) caster.castLight(1, 1.0, 0.0, o);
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

  const FOVSet cells = computeFOV([&lv](Int x, Int y) { return sightBlockedAt(lv, x, y); }, Player.Pos(),
                                  kPlayerSightRadius, static_cast<Int>(cols), static_cast<Int>(rows));
  for (const Position p : cells) {
    // The origin is added whatever it is; a player off the grid marks nothing.
    if (p.Y < 0 || p.Y >= static_cast<Int>(rows) || p.X < 0 || p.X >= static_cast<Int>(cols)) continue;
    visible[p.Y][p.X] = true;
    CurrentLevel.Seen[p.Y][p.X] = true;
  }
}

bool GameState::tileVisible(Int x, Int y) const {
  return y >= 0 && y < static_cast<Int>(visible.size()) && x >= 0 && x < static_cast<Int>(visible[y].size()) &&
         visible[y][x];
}

}  // namespace tirn
