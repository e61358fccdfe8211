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

// Blocked(x, y) answers for cells on the map; Visit(x, y) receives every lit cell (a cell on
// an octant edge may arrive twice). Templated so that the player's view, which runs after
// every action, pays for neither a std::function call nor a hash insert per cell.
template <class Blocked, class Visit>
struct Caster {
  const Blocked& blocked;
  const Visit& visit;
  Position origin;
  Int radius;
  Int width;
  Int height;

  // Scans rows `row`..radius of one octant between the slopes start (steep) and end (shallow),
  // recursing below every blocking run so each gap keeps its own narrowed cone.
  void castLight(Int row, double start, double end, const Octant& o) const {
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
        if (onMap && dx * dx + j * j <= radius * radius) visit(x, y);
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

  void castAll() const {
    for (const Octant& o : kOctants) castLight(1, 1.0, 0.0, o);
  }
};

template <class Blocked, class Visit>
void shadowcast(const Blocked& blocked, const Visit& visit, Position origin, Int radius, Int width, Int height) {
  Caster<Blocked, Visit>{blocked, visit, origin, radius, width, height}.castAll();
}

}  // namespace

FOVSet computeFOV(const std::function<bool(Int, Int)>& blocked, Position origin, Int radius, Int width,
                  Int height) {
  FOVSet seen;
  seen.reserve(static_cast<std::size_t>(4 * (radius + 1) * (radius + 1)));
  seen.insert(origin);
  shadowcast(blocked, [&seen](Int x, Int y) { seen.insert({x, y}); }, origin, radius, width, height);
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
