#pragma once
// Field of view: recursive shadowcasting over eight octants. The player sees with radius 8;
// monsters use the same caster with their own radius.
#include <array>
#include <cstdint>
#include <vector>

#include "game/levels/shadowcast.h"
#include "game/world/types.h"

namespace tirn {

// The cells lit by one cast: a set of positions without order. Membership is a bitmap over
// the square the radius spans around the origin, so inserting and asking cost no hashing.
class FOVSet {
 public:
  FOVSet(Position origin, Int radius)
      : origin_(origin), radius_(radius), side_(2 * radius + 1),
        lit_(static_cast<std::size_t>(side_ * side_), 0) {
    cells_.reserve(static_cast<std::size_t>(4 * (radius + 1) * (radius + 1)));
  }

  void insert(Position p) {
    const Int i = index(p);
    if (i < 0 || lit_[static_cast<std::size_t>(i)]) return;
    lit_[static_cast<std::size_t>(i)] = 1;
    cells_.push_back(p);
  }
  std::size_t count(Position p) const {
    const Int i = index(p);
    return i >= 0 && lit_[static_cast<std::size_t>(i)] ? 1 : 0;
  }
  bool contains(Position p) const { return count(p) == 1; }
  std::size_t size() const { return cells_.size(); }
  std::vector<Position>::const_iterator begin() const { return cells_.begin(); }
  std::vector<Position>::const_iterator end() const { return cells_.end(); }

 private:
  // The bitmap index of p, or -1 outside the square around the origin.
  Int index(Position p) const {
    const Int dx = p.X - origin_.X + radius_;
    const Int dy = p.Y - origin_.Y + radius_;
    if (dx < 0 || dy < 0 || dx >= side_ || dy >= side_) return -1;
    return dy * side_ + dx;
  }

  Position origin_;
  Int radius_;
  Int side_;
  std::vector<std::uint8_t> lit_;
  std::vector<Position> cells_;
};

// blocked(x, y) says whether sight stops at a cell on the map; cells off the map always stop
// it. The origin is always in the result; a cell is in it when light reaches it and it lies
// within the circle of `radius` (the boundary included), blocking cells included. Any
// callable serves as `blocked`; a lambda is inlined into the caster.
template <class Blocked>
FOVSet computeFOV(const Blocked& blocked, Position origin, Int radius, Int width, Int height) {
  FOVSet seen(origin, radius < 0 ? 0 : radius);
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

// BlocksSight for every tile code, so that the casters look it up without a call per cell.
const std::array<bool, 256>& sightBlockers();

// The sight blocker of the player and of monsters: off the map, a wall or a closed door.
inline bool sightBlockedAt(const Level& level, Int x, Int y) {
  static const std::array<bool, 256>& blocks = sightBlockers();
  return !level.InBounds(x, y) || blocks[level.At(x, y)];
}

inline constexpr Int kPlayerSightRadius = 8;

}  // namespace tirn
