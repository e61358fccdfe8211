// Whether a monster sees the player: the same recursive shadowcast as computeFOV (game/fov.h),
// asked about one cell. Every monster asks once per action, so instead of building the whole
// cell set it scans only the octants that hold the target, only up to the target's row, and
// stops as soon as light reaches the target. The answer is exactly "target is in computeFOV's
// set"; the tests hold the two side by side on many maps.
#include "game/monster_turns.h"

#include "game/game_state.h"

namespace tirn {
namespace {

struct Octant {
  Int xx, xy, yx, yy;
};
// The octants in the order and orientation of the full field of view.
constexpr Octant kOctants[8] = {{1, 0, 0, 1},  {0, 1, 1, 0},  {0, -1, 1, 0}, {-1, 0, 0, 1},
                                {-1, 0, 0, -1}, {0, -1, -1, 0}, {0, 1, -1, 0}, {1, 0, 0, -1}};

struct TargetCaster {
  const Level& level;
  Position origin;
  Int radius;
  Int width, height;
  const Octant& o;
  Int targetDx, targetRow;  // the target in this octant's coordinates (dy = -targetRow)
  bool reached = false;

  bool blocks(Int x, Int y) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return true;
    if (x >= static_cast<Int>(level.Tiles[y].size())) return true;
    return BlocksSight(level.Tiles[y][x].Type);
  }

  // The row loop of the full caster, cut at the target's row: rows beyond it cannot light it.
  void castLight(Int row, double start, double end) {
    if (reached || start < end) return;
    double newStart = 0.0;
    for (Int j = row; j <= targetRow; ++j) {
      const Int dy = -j;
      bool inBlockedRun = false;
      for (Int dx = -j; dx <= 0; ++dx) {
        const double leftSlope = (static_cast<double>(dx) - 0.5) / (static_cast<double>(dy) + 0.5);
        const double rightSlope = (static_cast<double>(dx) + 0.5) / (static_cast<double>(dy) - 0.5);
        if (rightSlope > start) continue;
        if (end > leftSlope) break;
        if (j == targetRow && dx == targetDx) {
          reached = true;
          return;
        }
        const Int x = origin.X + dx * o.xx + dy * o.xy;
        const Int y = origin.Y + dx * o.yx + dy * o.yy;
        const bool blocked = blocks(x, y);
        if (inBlockedRun) {
          if (blocked) {
            newStart = rightSlope;
          } else {
            inBlockedRun = false;
            start = newStart;
          }
        } else if (blocked && j < radius) {
          inBlockedRun = true;
          castLight(j + 1, start, leftSlope);
          if (reached) return;
          newStart = rightSlope;
        }
      }
      if (inBlockedRun) break;
    }
  }
};

}  // namespace

bool sightReaches(const Level& level, Position origin, Int radius, Position target) {
  const Int width = level.Width();
  const Int height = level.Height();
  if (target == origin) return true;
  if (target.X < 0 || target.X >= width || target.Y < 0 || target.Y >= height) return false;
  const Int ox = target.X - origin.X;
  const Int oy = target.Y - origin.Y;
  for (const Octant& o : kOctants) {
    // Each octant matrix is a signed permutation, so its inverse is its transpose.
    const Int dx = ox * o.xx + oy * o.yx;
    const Int dy = ox * o.xy + oy * o.yy;
    const Int j = -dy;
    if (j < 1 || j > radius || dx < -j || dx > 0) continue;
    if (dx * dx + j * j > radius * radius) continue;
    TargetCaster caster{level, origin, radius, width, height, o, dx, j};
    caster.castLight(1, 1.0, 0.0);
    if (caster.reached) return true;
  }
  return false;
}

}  // namespace tirn
