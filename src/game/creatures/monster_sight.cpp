// Whether a monster sees the player: the shared shadowcast asked about one cell. Every
// monster asks once per action, so instead of building the whole cell set it scans only the
// octants that hold the target, only up to the target's row, and stops as soon as light
// reaches the target. The answer is exactly "target is in computeFOV's set"; the tests hold
// the two side by side on many maps.
#include "game/levels/fov.h"
#include "game/creatures/monster_turns.h"
#include "game/levels/shadowcast.h"

namespace tirn {

bool sightReaches(const Level& level, Position origin, Int radius, Position target) {
  const Int width = level.Width();
  const Int height = level.Height();
  if (target == origin) return true;
  if (target.X < 0 || target.X >= width || target.Y < 0 || target.Y >= height) return false;
  const Int ox = target.X - origin.X;
  const Int oy = target.Y - origin.Y;
  auto blocked = [&level](Int x, Int y) { return sightBlockedAt(level, x, y); };
  auto isTarget = [target](Int x, Int y) { return x == target.X && y == target.Y; };
  for (const Octant& o : kOctants) {
    // Each octant matrix is a signed permutation, so its inverse is its transpose.
    const Int dx = ox * o.xx + oy * o.yx;
    const Int dy = ox * o.xy + oy * o.yy;
    const Int row = -dy;
    if (row < 1 || row > radius || dx < -row || dx > 0) continue;
    if (dx * dx + row * row > radius * radius) continue;
    Shadowcaster<decltype(blocked), decltype(isTarget)> caster{blocked, isTarget, origin, radius, width, height};
    caster.lastRow = row;  // rows beyond the target's cannot light it
    caster.castOctant(o);
    if (caster.stopped) return true;
  }
  return false;
}

}  // namespace tirn
