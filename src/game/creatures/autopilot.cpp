/*
 * Picks the next key for a game that plays itself. DemoMove chooses a goal in a fixed order: a
 * near monster, the stairs down, then the edge of the seen map. demoStep plans a path to that goal
 * and stepRune turns its first step into a movement key. Nothing is remembered between calls, so
 * the plan is made afresh from the current state for each move.
 */
#include "game/creatures/autopilot.h"

#include <deque>
#include <vector>

#include "game/world/game_state.h"

namespace tirn {

namespace {

// Paths are planned over the whole map, seen or not; closed doors and lava count as open
// ground (walking into a door opens it).
bool demoPassable(std::uint8_t code) { return code != WALL && code < 15; }

// Checks the row before reading its length, so an empty grid or rows of unequal length are
// handled.
bool inGrid(const BoolGrid& grid, Int x, Int y) {
  return y >= 0 && y < static_cast<Int>(grid.size()) && x >= 0 &&
         x < static_cast<Int>(grid[static_cast<std::size_t>(y)].size());
}

bool seenAt(const Level& lv, Int x, Int y) {
  return inGrid(lv.Seen, x, y) && lv.Seen[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
}

Int sign(Int v) { return (v > 0) - (v < 0); }

}  // namespace

// Only the signs count: (5, -3) becomes (1, -1), which reads kKeys[2][0], 'u'. (0, 0) gives '.'.
char32_t stepRune(Int dx, Int dy) {
  static constexpr char32_t kKeys[3][3] = {
      // dy = -1, 0, +1
      {U'y', U'h', U'b'},  // dx = -1
      {U'k', U'.', U'j'},  // dx = 0
      {U'u', U'l', U'n'},  // dx = +1
  };
  return kKeys[sign(dx) + 1][sign(dy) + 1];
}

// Neighbours off the map do not count as unseen, otherwise cells on the map's rim would stay
// frontiers forever.
bool bordersUnseen(const Level& lv, Int x, Int y) {
  for (std::size_t i = 0; i < 4; ++i) {  // the orthogonal four come first in the order
    Int nx = x + kNeighbourOrder[i].X;
    Int ny = y + kNeighbourOrder[i].Y;
    if (lv.InBounds(nx, ny) && !seenAt(lv, nx, ny)) return true;
  }
  return false;
}

// An empty visibility grid switches the sight test off, so any monster that is not tame qualifies.
// On equal distance the first in the list stays.
std::optional<Position> nearestVisibleMonster(const GameState& g) {
  const Position me = g.Player.Pos();
  const BoolGrid& vis = g.visible;
  std::optional<Position> best;
  Int bestDist = 0;
  for (const Monster& m : g.CurrentLevel.Monsters) {
    if (m.Tame) continue;
    if (!vis.empty()) {
      if (!inGrid(vis, m.X, m.Y) || !vis[static_cast<std::size_t>(m.Y)][static_cast<std::size_t>(m.X)]) continue;
    }
    Int d = Distance(me, m.Pos());
    if (!best || d < bestDist) {
      best = m.Pos();
      bestDist = d;
    }
  }
  return best;
}

std::optional<Position> nearestUnseenFrontier(const GameState& g) {
  const Level& lv = g.CurrentLevel;
  const Position me = g.Player.Pos();
  std::optional<Position> best;
  Int bestDist = 0;
  for (Int y = 0; y < lv.Height(); ++y) {
    for (Int x = 0; x < static_cast<Int>(lv.Tiles[static_cast<std::size_t>(y)].size()); ++x) {
      if (!seenAt(lv, x, y) || !IsWalkable(lv.At(x, y)) || !bordersUnseen(lv, x, y)) continue;
      Int d = Distance(me, {x, y});
      // The player's own cell is no goal: demoStep finds no step from a distance of 0.
      if (d == 0) continue;
      if (!best || d < bestDist) {
        best = Position{x, y};
        bestDist = d;
      }
    }
  }
  return best;
}

std::optional<char32_t> demoStep(const GameState& g, Position dest) {
  const Level& lv = g.CurrentLevel;
  if (!lv.InBounds(dest.X, dest.Y)) return std::nullopt;
  const Position me = g.Player.Pos();
  if (!lv.InBounds(me.X, me.Y)) return std::nullopt;

  constexpr Int kUnknown = -1;
  // A limit on path length, not on cells visited: a cell at 400 has its distance set but spreads
  // no further.
  constexpr Int kMaxExpand = 400;
  std::vector<std::vector<Int>> dist(static_cast<std::size_t>(lv.Height()));
  for (Int y = 0; y < lv.Height(); ++y) dist[static_cast<std::size_t>(y)].assign(lv.Tiles[static_cast<std::size_t>(y)].size(), kUnknown);
  auto at = [&](Int x, Int y) -> Int& { return dist[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; };

  // Distances grow outward from the destination, so the player just walks downhill.
  std::deque<Position> queue;
  at(dest.X, dest.Y) = 0;
  queue.push_back(dest);
  while (!queue.empty()) {
    Position c = queue.front();
    queue.pop_front();
    Int d = at(c.X, c.Y);
    if (d >= kMaxExpand) continue;
    for (Position n : kNeighbourOrder) {
      Int nx = c.X + n.X, ny = c.Y + n.Y;
      if (!lv.InBounds(nx, ny) || at(nx, ny) != kUnknown) continue;
      at(nx, ny) = d + 1;
      // Walls get a distance but are not expanded, so paths do not run through them. The player's
      // cell is let through whatever it stands on.
      if (demoPassable(lv.At(nx, ny)) || (nx == me.X && ny == me.Y)) queue.push_back({nx, ny});
    }
  }

  Int best = at(me.X, me.Y);
  if (best == kUnknown) return std::nullopt;
  std::optional<Position> step;
  for (Position n : kNeighbourOrder) {
    Int nx = me.X + n.X, ny = me.Y + n.Y;
    // The wall test is needed again here, because a wall beside the path also carries a distance.
    // Ties go to the earlier entry in kNeighbourOrder.
    if (!lv.InBounds(nx, ny) || !demoPassable(lv.At(nx, ny))) continue;
    Int d = at(nx, ny);
    if (d != kUnknown && d < best) {
      best = d;
      step = n;
    }
  }
  if (!step) return std::nullopt;
  return stepRune(step->X, step->Y);
}

char32_t GameState::DemoMove() {
  const Position me = Player.Pos();
  // Only the nearest monster is considered; if it is over 8 away or has no path, the stairs come
  // next.
  if (auto m = nearestVisibleMonster(*this)) {
    Int d = Distance(me, *m);
    if (d == 1) return stepRune(m->X - me.X, m->Y - me.Y);
    if (d <= 8) {
      if (auto key = demoStep(*this, *m)) return *key;
    }
  }
  const Position stairs = CurrentLevel.StairDown;
  if (stairs != kNoPosition) {
    if (stairs == me) return U'>';
    if (auto key = demoStep(*this, stairs)) return *key;
  }
  // Reached when the level has no stairs down or no path to them; without a reachable frontier
  // either, the move is '.'.
  if (auto f = nearestUnseenFrontier(*this)) {
    if (auto key = demoStep(*this, *f)) return *key;
  }
  return U'.';
}

}  // namespace tirn
