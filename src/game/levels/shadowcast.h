#pragma once
// Recursive shadowcasting over eight octants: the one sight algorithm of the game. The
// player's view (fov.cpp) visits every lit cell; a monster asking whether it sees the player
// (monster_sight.cpp) scans only the octants and rows that can hold the player and stops as
// soon as light reaches that cell.
#include "game/world/types.h"

namespace tirn {

// One octant is mapped onto the map by the multipliers (xx, xy, yx, yy).
struct Octant {
  Int xx, xy, yx, yy;
};
inline constexpr Octant kOctants[8] = {{1, 0, 0, 1},  {0, 1, 1, 0},  {0, -1, 1, 0}, {-1, 0, 0, 1},
                                       {-1, 0, 0, -1}, {0, -1, -1, 0}, {0, 1, -1, 0}, {1, 0, 0, -1}};

// blocked(x, y) answers for cells on the map (cells off it always block); visit(x, y)
// receives every lit cell on the map within the circle of `radius`, boundary included (a
// cell on an octant edge may arrive twice), and returns true to stop the whole cast.
// Templated so that the hot callers pay for neither a std::function call nor a hash insert.
template <class Blocked, class Visit>
struct Shadowcaster {
  const Blocked& blocked;
  const Visit& visit;
  Position origin;
  Int radius;
  Int width;
  Int height;
  Int lastRow = radius;  // rows past this one are not scanned
  bool stopped = false;

  // Scans rows `row`..lastRow of one octant between the slopes start (steep) and end
  // (shallow), recursing below every blocking run so each gap keeps its own narrowed cone.
  void castLight(Int row, double start, double end, const Octant& o) {
    if (stopped || start < end) return;
    double newStart = 0.0;
    for (Int j = row; j <= lastRow; ++j) {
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
        if (onMap && dx * dx + j * j <= radius * radius && visit(x, y)) {
          stopped = true;
          return;
        }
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
          if (stopped) return;
          newStart = rightSlope;
        }
      }
      if (inBlockedRun) break;
    }
  }

  void castOctant(const Octant& o) { castLight(1, 1.0, 0.0, o); }

  void castAll() {
    for (const Octant& o : kOctants) castOctant(o);
  }
};

template <class Blocked, class Visit>
void shadowcast(const Blocked& blocked, const Visit& visit, Position origin, Int radius, Int width, Int height) {
  Shadowcaster<Blocked, Visit>{blocked, visit, origin, radius, width, height}.castAll();
}

}  // namespace tirn
