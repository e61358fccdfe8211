// The monster phase: the energy clock, each hostile monster's choice of action (morale,
// attacking, opening doors, chasing, wandering, fleeing) and the path searches behind them.
#include "game/creatures/monster_turns.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "game/creatures/combat.h"
#include "game/creatures/companions.h"
#include "game/world/game_state.h"
#include "game/creatures/monsters.h"

namespace tirn {
namespace {

// Wander offsets in draw order: staying put first, then the eight neighbours.
constexpr std::array<Position, 9> kWanderOffsets{
    {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

// Gives -1, 0 or 1, which chaseSteps uses as a one-cell offset along an axis.
Int sign(Int v) { return (v > 0) - (v < 0); }

// Bounds of the searches: the rows of the map and the width of its first row.
struct MapBounds {
  Int w = 0, h = 0;
  // Passing this test does not prove that the cell exists: w comes from the first row and a later
  // row may be shorter, so code that reads a tile also compares X with the length of that row.
  bool inside(Position p) const { return p.X >= 0 && p.X < w && p.Y >= 0 && p.Y < h; }
};

MapBounds boundsOf(const Level& lv) { return {lv.Width(), lv.Height()}; }

// Breadth-first distances from `origin`, expanding only cells closer than maxSteps. A cell is
// reached when a monster could enter it or it is `self` (the searching monster's own cell).
std::vector<Int> searchFrom(const GameState& g, Position origin, Position self, Int maxSteps) {
  const MapBounds b = boundsOf(g.CurrentLevel);
  // -1 marks a cell as unreached, which is how the callers learn that it is cut off or more than
  // maxSteps away.
  std::vector<Int> dist(static_cast<size_t>(b.w * b.h), -1);
  if (!b.inside(origin)) return dist;
  // canMonsterEnter for every cell, with the occupants looked up once instead of per cell.
  const Level& lv = g.CurrentLevel;
  std::vector<char> taken(dist.size(), 0);
  auto mark = [&](Position p) {
    if (b.inside(p)) taken[p.Y * b.w + p.X] = 1;
  };
  mark(g.Player.Pos());
  // Dead monsters still in the list block their cells too, as they do in monsterIndexAt, so the
  // search and canMonsterEnter agree on what is free.
  for (const Monster& m : lv.Monsters) mark(m.Pos());
  auto enterable = [&](Position p) {
    if (taken[p.Y * b.w + p.X] || p.X >= static_cast<Int>(lv.Tiles[p.Y].size())) return false;
    const std::uint8_t t = lv.At(p.X, p.Y);
    return IsWalkable(t) && t != LAVA;
  };
  std::vector<Position> queue;
  queue.reserve(64);
  // The origin gets 0 without the enterable test, since it may well be occupied: in a flight
  // search it is the player's own cell.
  dist[origin.Y * b.w + origin.X] = 0;
  queue.push_back(origin);
  for (size_t head = 0; head < queue.size(); ++head) {
    const Position c = queue[head];
    const Int d = dist[c.Y * b.w + c.X];
    // A cell at distance maxSteps is recorded but not expanded, so with maxSteps 9 the distances
    // run from 0 to 9.
    if (d >= maxSteps) continue;
    for (const Position& o : kNeighbourOrder) {
      Position n{c.X + o.X, c.Y + o.Y};
      if (!b.inside(n)) continue;
      Int& nd = dist[n.Y * b.w + n.X];
      if (nd != -1) continue;
      // The searcher's own cell was marked as taken with all the others. Without this exception it
      // would stay at -1, and fleeStep and stepAlongPathTo would give up.
      if (n == self || enterable(n)) {
        nd = d + 1;
        queue.push_back(n);
      }
    }
  }
  return dist;
}

// Checks nothing itself: callers pass a cell that canMonsterEnter has accepted, which keeps two
// monsters from sharing one.
void moveMonster(GameState& g, Int idx, Position to) {
  Monster& m = g.CurrentLevel.Monsters[idx];
  m.X = to.X;
  m.Y = to.Y;
}

bool adjacentToPlayer(const GameState& g, const Monster& m) { return Distance(m.Pos(), g.Player.Pos()) == 1; }

// Takes the first usable step of chaseSteps and loses the action when none fits. There is no path
// search here, so a wall between monster and player can hold it in place.
void chasePlayer(GameState& g, Int idx) {
  Level& lv = g.CurrentLevel;
  const MapBounds b = boundsOf(lv);
  for (const Position& s : chaseSteps(lv.Monsters[idx].Pos(), g.Player.Pos())) {
    // Off the map counts as wall (so does a cell past the end of a short row).
    if (!b.inside(s) || s.X >= static_cast<Int>(lv.Tiles[s.Y].size())) continue;
    // Opening the door uses up the action, so the monster can go through on its next one at the
    // earliest.
    if (lv.At(s.X, s.Y) == DOOR) {
      lv.Set(s.X, s.Y, DOOR_OPEN);
      return;
    }
    if (canMonsterEnter(g, s)) {
      moveMonster(g, idx, s);
      return;
    }
  }
}

void wander(GameState& g, Int idx) {
  Position to = wanderStep(g, g.CurrentLevel.Monsters[idx].Pos());
  // The {0, 0} offset yields the monster's own cell, which is refused because the monster itself
  // stands there. That draw and a blocked one therefore both leave it in place.
  if (canMonsterEnter(g, to)) moveMonster(g, idx, to);
}

// Morale check of a monster that sees the player.
void checkMorale(Monster& m) {
  const double threshold = moraleThreshold(m);
  // Fleeing is set below but not cleared here, so a monster that regains hit points keeps running
  // until monsterAct finds the player out of sight. The MaxHitPoints test also guards the
  // division.
  if (m.Guardian || m.Brave || m.Kind == MonsterShopkeeper || threshold < 0 || m.Fleeing || m.MaxHitPoints <= 0) {
    return;
  }
  const double fraction = static_cast<double>(m.HitPoints) / static_cast<double>(m.MaxHitPoints);
  // The limit is inclusive: with a threshold of 0.3, 6 of 20 hit points (0.3) starts a flight and
  // 7 of 20 (0.35) does not.
  if (fraction <= threshold) m.Fleeing = true;
}

// The order of the branches is the monster's priority, and the first that applies uses up the
// action. An adjacent ally comes before the chase, so companions can hold back a monster that sees
// the player.
void actFighting(GameState& g, Int idx, bool seesPlayer) {
  Monster& m = g.CurrentLevel.Monsters[idx];
  if (adjacentToPlayer(g, m)) {
    // A theft that returns false falls through to the ordinary blow.
    if (m.Kind == MonsterKobold && !m.Carrying && koboldSteal(g, idx)) return;
    monsterAttackPlayer(g, idx);
    return;
  }
  Int ally = adjacentAlly(g, m.Pos());
  if (ally >= 0) {
    monsterAttackAlly(g, idx, ally);
    return;
  }
  if (seesPlayer) {
    if (g.tryThrowback(g.CurrentLevel.Monsters[idx])) return;
    chasePlayer(g, idx);
    return;
  }
  wander(g, idx);
}

// Flight is tried first; the rest deals with a cornered monster. A cowed one loses this action and
// its Cowed mark, so if still cornered next time it strikes the player or else an adjacent ally.
void actFleeing(GameState& g, Int idx) {
  if (fleeFromPlayer(g, idx)) return;
  Monster& m = g.CurrentLevel.Monsters[idx];
  if (m.Cowed) {
    m.Cowed = false;  // it cowers this action
    return;
  }
  if (adjacentToPlayer(g, m)) {
    monsterAttackPlayer(g, idx);
    return;
  }
  Int ally = adjacentAlly(g, m.Pos());
  if (ally >= 0) monsterAttackAlly(g, idx, ally);
}

// Spends all whole actions' worth of energy; returns how many actions that bought.
Int spendEnergy(Monster& m) {
  Int actions = 0;
  // What is left below 12 carries over. From zero, Speed 18 buys one action and leaves 6; the next
  // turn makes 24, which buys two and leaves 0.
  while (m.energy >= kActionCost) {
    m.energy -= kActionCost;
    ++actions;
  }
  return actions;
}

// Erasing shifts the indices of later monsters, so this may run only when no index is in use any
// more, after the loop of advanceMonsters. Survivors keep their order.
void reapDead(Level& lv) {
  auto& ms = lv.Monsters;
  ms.erase(std::remove_if(ms.begin(), ms.end(), [](const Monster& m) { return m.HitPoints <= 0; }), ms.end());
}

}  // namespace

// Depth 1 gives 6, depth 10 gives 8, and the cap of 12 is reached at depth 24.
Int monsterSightRadius(Int depth) { return std::min<Int>(depth / 4 + 6, 12); }

Int monsterSpeed(const Monster& m) { return m.Speed > 0 ? m.Speed : kActionCost; }

Int monsterIndexAt(const GameState& g, Position pos) {
  const auto& ms = g.CurrentLevel.Monsters;
  for (size_t i = 0; i < ms.size(); ++i) {
    if (ms[i].X == pos.X && ms[i].Y == pos.Y) return static_cast<Int>(i);
  }
  return -1;
}

bool canMonsterEnter(const GameState& g, Position pos) {
  const Level& lv = g.CurrentLevel;
  // The order of these tests matters: the bounds check protects the row look-up, and the row's
  // length check protects the tile read.
  if (!boundsOf(lv).inside(pos)) return false;
  if (pos.X >= static_cast<Int>(lv.Tiles[pos.Y].size())) return false;
  const std::uint8_t t = lv.At(pos.X, pos.Y);
  if (!IsWalkable(t) || t == LAVA) return false;
  if (pos == g.Player.Pos()) return false;
  return monsterIndexAt(g, pos) < 0;
}

void GameState::advanceMonsters() {
  if (!rng || CurrentLevel.Tiles.empty()) return;
  // The count is fixed before anyone acts, so monsters appended during the phase wait for the next
  // one.
  const Int count = static_cast<Int>(CurrentLevel.Monsters.size());
  for (Int i = 0; i < count; ++i) {
    if (Player.Dead) return;  // the dead are reaped at the next phase
    // This reference serves only until the first monsterAct, which may grow the list and move its
    // elements; the action loop therefore indexes the list afresh.
    Monster& m = CurrentLevel.Monsters[i];
    if (m.HitPoints <= 0) continue;
    if (m.EnragedTurns > 0) --m.EnragedTurns;
    m.energy += monsterSpeed(m);
    if (m.Blinded > 0) {
      --m.Blinded;
      // The energy is thrown away rather than saved up, so no burst of actions follows when sight
      // returns. Blinded at N costs N phases.
      spendEnergy(m);
      continue;
    }
    if (m.Peaceful) {
      spendEnergy(m);
      continue;
    }
    const Int actions = spendEnergy(m);
    for (Int a = 0; a < actions; ++a) {
      if (CurrentLevel.Monsters[i].HitPoints <= 0 || Player.Dead) break;
      monsterAct(*this, i);
    }
  }
  reapDead(CurrentLevel);
}

bool monsterSeesPlayer(const GameState& g, Int idx) {
  const Level& lv = g.CurrentLevel;
  return sightReaches(lv, lv.Monsters[idx].Pos(), monsterSightRadius(lv.Depth), g.Player.Pos());
}

void monsterAct(GameState& g, Int idx) {
  if (g.CurrentLevel.Monsters[idx].Tame) {
    tameAct(g, idx);
    return;
  }
  const bool sees = monsterSeesPlayer(g, idx);
  if (g.CurrentLevel.Monsters[idx].Kind == MonsterFeralCat) {
    if (sees && catLureToCorpse(g, idx)) return;
    if (catEatNearbyCorpse(g, idx)) return;
  }
  Monster& m = g.CurrentLevel.Monsters[idx];
  if (!sees) {
    // Losing sight ends a flight at once; checkMorale decides anew when the player comes back into
    // view.
    m.Fleeing = false;
  } else {
    checkMorale(m);
  }
  if (m.Fleeing) {
    actFleeing(g, idx);
  } else {
    actFighting(g, idx, sees);
  }
}

// Tries the diagonal first, then the longer axis, with ties going to the horizontal. From (2,2) to
// (5,3) the steps are (3,3), (3,2), (2,3); on a shared row or column only the straight step
// remains, and equal cells give none.
std::vector<Position> chaseSteps(Position src, Position dst) {
  const Int dx = dst.X - src.X;
  const Int dy = dst.Y - src.Y;
  const Int sx = sign(dx);
  const Int sy = sign(dy);
  std::vector<Position> steps;
  steps.reserve(3);
  if (sx != 0 && sy != 0) steps.push_back({src.X + sx, src.Y + sy});
  const Position vertical{src.X, src.Y + sy};
  const Position horizontal{src.X + sx, src.Y};
  if (std::llabs(dx) < std::llabs(dy)) {
    if (sy != 0) steps.push_back(vertical);
    if (sx != 0) steps.push_back(horizontal);
  } else {
    if (sx != 0) steps.push_back(horizontal);
    if (sy != 0) steps.push_back(vertical);
  }
  return steps;
}

Position wanderStep(GameState& g, Position pos) {
  const Int r = g.rng->Intn(static_cast<Int>(kWanderOffsets.size()));
  return {pos.X + kWanderOffsets[r].X, pos.Y + kWanderOffsets[r].Y};
}

bool fleeFromPlayer(GameState& g, Int idx) {
  Position step;
  if (!fleeStep(g, g.CurrentLevel.Monsters[idx].Pos(), g.Player.Pos(), kFlightSearchDepth, &step)) return false;
  moveMonster(g, idx, step);
  return true;
}

// Searches outward from `away`, picks the farthest cell reached as the goal, then paths to it. In
// a corridor from x=0 to 5 with the player at 0 and the monster at 2, the goal is 5 and the step
// is 3. At 5 nothing is farther, so it returns false.
bool fleeStep(const GameState& g, Position from, Position away, Int maxSteps, Position* out) {
  const Level& lv = g.CurrentLevel;
  if (lv.Tiles.empty()) return false;
  const MapBounds b = boundsOf(lv);
  if (!b.inside(from)) return false;
  const std::vector<Int> dist = searchFrom(g, away, from, maxSteps);
  const Int fromDist = dist[from.Y * b.w + from.X];
  if (fromDist == -1) return false;
  Int best = fromDist;
  Position goal = kNoPosition;
  for (Int y = 0; y < b.h; ++y) {
    for (Int x = 0; x < b.w; ++x) {
      // Strictly greater, so the goal must beat the monster's present distance, and among equals
      // the first in row order wins.
      if (dist[y * b.w + x] > best) {
        best = dist[y * b.w + x];
        goal = {x, y};
      }
    }
  }
  if (goal == kNoPosition) return false;
  return stepAlongPathTo(g, from, goal, maxSteps, out);
}

bool stepAlongPathTo(const GameState& g, Position from, Position goal, Int maxSteps, Position* out) {
  const Level& lv = g.CurrentLevel;
  if (lv.Tiles.empty()) return false;
  const MapBounds b = boundsOf(lv);
  if (!b.inside(from)) return false;
  // Searching from the goal gives each neighbour its remaining distance, so a single search is
  // enough to choose the step.
  const std::vector<Int> dist = searchFrom(g, goal, from, maxSteps);
  const Int fromDist = dist[from.Y * b.w + from.X];
  if (fromDist == -1) return false;
  Int best = fromDist;
  Position pick = kNoPosition;
  for (const Position& o : kNeighbourOrder) {
    Position n{from.X + o.X, from.Y + o.Y};
    if (!b.inside(n)) continue;
    const Int d = dist[n.Y * b.w + n.X];
    // canMonsterEnter is still needed because the goal has distance 0 even when occupied.
    if (d == -1 || d >= best || !canMonsterEnter(g, n)) continue;
    best = d;
    pick = n;
  }
  if (pick == kNoPosition) return false;
  if (out) *out = pick;
  return true;
}

Position bestFlankTile(const GameState& g, Position from, Position target) {
  Position pick = target;
  Int best = -1;
  for (const Position& o : kNeighbourOrder) {
    Position n{target.X + o.X, target.Y + o.Y};
    // A monster already beside the target is not offered its own cell, since it occupies that cell
    // itself.
    if (!canMonsterEnter(g, n)) continue;
    const Int d = Distance(n, from);
    if (best < 0 || d < best) {
      best = d;
      pick = n;
    }
  }
  return pick;
}

// A greedy step without path search: it fails when each closer neighbour is blocked, even if a
// detour exists. Demanding a strict gain keeps repeated steps to a fixed goal from swinging back
// and forth.
bool stepTowardOpen(const GameState& g, Position from, Position goal, Position* out) {
  Int best = Distance(from, goal);
  Position pick = kNoPosition;
  for (const Position& o : kNeighbourOrder) {
    Position n{from.X + o.X, from.Y + o.Y};
    if (!canMonsterEnter(g, n)) continue;
    const Int d = Distance(n, goal);
    if (d < best) {
      best = d;
      pick = n;
    }
  }
  if (pick == kNoPosition) return false;
  if (out) *out = pick;
  return true;
}

}  // namespace tirn
