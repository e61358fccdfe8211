/*
 * Moves the player between levels and fills levels with guardians on the escape. Descend and
 * Ascend check the stair, then changeLevel takes the followers off the old level, stores it,
 * fetches the new one and sets everybody down. CurrentLevel is a working copy: changes to it reach
 * levelCache only when it is written back, on leaving or after restocking. senseOrb stands apart
 * and reports when the player comes near the orb tile.
 */
#include "game/world/stairs.h"

#include <algorithm>

#include "game/world/flavour_events.h"
#include "game/world/game_state.h"
#include "game/levels/level_gen.h"
#include "game/creatures/monsters.h"

namespace tirn {
namespace {

// Goes by list membership alone, so a monster with no hit points left still blocks its cell until
// it is removed.
bool monsterOn(const Level& lvl, Position pos) {
  return std::any_of(lvl.Monsters.begin(), lvl.Monsters.end(), [&](const Monster& m) { return m.Pos() == pos; });
}

// The stored copy of a depth, generating (and storing) it on first arrival.
Level levelForDepth(GameState& g, Int depth) {
  auto it = g.levelCache.find(depth);
  if (it != g.levelCache.end()) return it->second;
  // Generation receives the run seed and the depth, not the game's running generator.
  Level fresh = GenerateLevel(kMapWidth, kMapHeight, depth, g.runSeed);
  g.levelCache[depth] = fresh;
  return fresh;
}

// Leaves the current level for `depth`, arriving on the given stair of the new level.
void changeLevel(GameState& g, Int depth, bool arriveOnUpStair) {
  // Followers must leave the list before the level is stored, or they would exist on both levels.
  std::vector<Monster> followers = takeFollowers(g);
  g.levelCache[g.CurrentDepth()] = g.CurrentLevel;
  g.CurrentLevel = levelForDepth(g, depth);
  const Position arrival = arriveOnUpStair ? g.CurrentLevel.StairUp : g.CurrentLevel.StairDown;
  // The player moves first, because placeFollowers searches around the player's new position.
  g.Player.X = arrival.X;
  g.Player.Y = arrival.Y;
  // placeFollowers consumes its list, so a copy is kept for the closing message.
  const std::vector<Monster> reported = followers;
  placeFollowers(g, std::move(followers));
  g.updateFOV();
  g.note(std::string(arriveOnUpStair ? "You descend to " : "You ascend to ") + g.CurrentLevel.Name + ".");
  g.queueSound("stairs");
  if (arriveOnUpStair) {
    EggContext ctx;
    ctx.Trigger = EggDescend;
    ctx.Depth = depth;
    maybeEgg(g, ctx);
  }
  noteFollowers(g, reported);
}

}  // namespace

// Splits the monsters into two lists by moving them, keeping their order in both. Distance counts
// diagonals as one step, so a companion three columns and three rows away still follows.
std::vector<Monster> takeFollowers(GameState& g) {
  std::vector<Monster> followers, staying;
  for (Monster& m : g.CurrentLevel.Monsters) {
    if (m.Tame && m.HitPoints > 0 && Distance(m.Pos(), g.Player.Pos()) <= kFollowDistance) {
      followers.push_back(std::move(m));
    } else {
      staying.push_back(std::move(m));
    }
  }
  g.CurrentLevel.Monsters = std::move(staying);
  return followers;
}

// Each follower joins the level's list before the next search, so two of them cannot get the same
// cell.
void placeFollowers(GameState& g, std::vector<Monster> followers) {
  for (Monster& m : followers) {
    Position cell;
    if (!nearestFreeTile(g, g.Player.Pos(), &cell)) continue;
    m.X = cell.X;
    m.Y = cell.Y;
    g.CurrentLevel.Monsters.push_back(std::move(m));
  }
}

void noteFollowers(GameState& g, const std::vector<Monster>& followers) {
  if (followers.empty()) return;
  if (followers.size() == 1) {
    g.note("Your " + followers[0].Name + " follows you.");
  } else {
    g.note("Your " + std::to_string(followers.size()) + " companions follow you.");
  }
}

// Each radius scans its full square from the top row, left to right. Cells of smaller squares were
// already refused, so the nearest ring wins and ties go to the upper, then the left cell. out is
// written only on success.
bool nearestFreeTile(const GameState& g, Position origin, Position* out) {
  const Level& lvl = g.CurrentLevel;
  for (Int r = 1; r <= kFollowerPlacementRadius; ++r) {
    for (Int y = origin.Y - r; y <= origin.Y + r; ++y) {
      for (Int x = origin.X - r; x <= origin.X + r; ++x) {
        const Position pos{x, y};
        if (pos == origin || !lvl.InBounds(x, y)) continue;
        const std::uint8_t tile = lvl.At(x, y);
        // Lava counts as walkable in the tile table, so it needs its own test here.
        if (!IsWalkable(tile) || tile == LAVA) continue;
        if (pos == g.Player.Pos() || monsterOn(lvl, pos)) continue;
        *out = pos;
        return true;
      }
    }
  }
  return false;
}

void restockForEscape(GameState& g, Level& level) {
  if (level.Restocked) return;
  level.Restocked = true;
  // A separate generator, seeded from the run, the depth and the tick, supplies the rolls below
  // instead of g.rng.
  RandGen rng = NewRand(EscapeRestockSeed(g.runSeed, level.Depth, g.rngTick));

  PositionSet occupied{g.Player.Pos(), level.StairDown, level.StairUp};
  for (const Monster& m : level.Monsters) occupied.insert(m.Pos());

  std::vector<Position> candidates;
  for (Int y = 0; y < level.Height(); ++y) {
    for (Int x = 0; x < static_cast<Int>(level.Tiles[y].size()); ++x) {
      const Position pos{x, y};
      if (occupied.count(pos) || !isItemFloor(level.At(x, y))) continue;
      // The player's own cell is already in occupied, so the nearest guardian starts two cells
      // away.
      if (Distance(pos, g.Player.Pos()) == 1) continue;  // no guardian appears at the player's elbow
      candidates.push_back(pos);
    }
  }
  if (candidates.empty()) return;

  const Int depth = level.Depth + kRestockDepthBonus;
  const Int base = monsterCountForDepth(depth, rng);
  const Int count = scaleToArea(base, countFloorTiles(level));
  for (Int n = 0; n < count; ++n) {
    // Used cells stay among the candidates and are recognised through occupied. Five draws per
    // guardian bound the loop when few cells are left, so fewer than count may appear.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const Position cell = candidates[rng.Intn(static_cast<Int>(candidates.size()))];
      if (occupied.count(cell)) continue;
      occupied.insert(cell);
      const MonsterKind kind = rollMonsterKind(depth, rng);
      Monster m = monsterTemplate(kind);
      scaleMonsterForDepth(m, depth);
      // The draws run cell, kind, bravery; changing that order changes what a given seed produces.
      // Rolls 0 to 49 make a brave monster, half of them.
      const Int bravery = rng.Intn(100);
      m.Brave = bravery < 50;
      m.X = cell.X;
      m.Y = cell.Y;
      level.Monsters.push_back(m);
      break;
    }
  }
}

bool GameState::Descend() {
  if (Player.Pos() != CurrentLevel.StairDown) {
    note("Not on stairs going down.");
    return false;
  }
  changeLevel(*this, CurrentDepth() + 1, true);
  if (CurrentLevel.HasOrb && !Player.HasOrb) note(Quest.SenseFar);
  return true;
}

bool GameState::Ascend() {
  if (Player.Pos() != CurrentLevel.StairUp) {
    note("Not on stairs going up.");
    return false;
  }
  // The up stair of the first level is the way out: refused without the orb, and with it the run
  // is won without changing level.
  if (CurrentDepth() <= 1) {
    if (!Player.HasOrb) {
      note("Already at the surface!");
      return false;
    }
    won = true;
    note(Quest.Victory);
    return true;
  }
  changeLevel(*this, CurrentDepth() - 1, false);
  if (Player.HasOrb && !CurrentLevel.Restocked) {
    restockForEscape(*this, CurrentLevel);
    // The cache still holds the level as it was before the guardians came, so the restocked copy
    // replaces it.
    levelCache[CurrentDepth()] = CurrentLevel;
    note("The dungeon stirs -- its guardians close in!");
  }
  return true;
}

// Near means at most 4 cells away on both axes. sensedOrbNear limits the message to one per
// approach, and stepping out of range arms it again. The scan ends at the first orb tile.
void GameState::senseOrb() {
  if (Player.HasOrb || !CurrentLevel.HasOrb) return;
  const Level& lvl = CurrentLevel;
  for (Int y = 0; y < lvl.Height(); ++y) {
    for (Int x = 0; x < static_cast<Int>(lvl.Tiles[y].size()); ++x) {
      if (lvl.At(x, y) != ORB) continue;
      if (std::llabs(x - Player.X) < 5 && std::llabs(y - Player.Y) < 5) {
        if (!sensedOrbNear) {
          note(Quest.SenseNear);
          sensedOrbNear = true;
        }
      } else {
        sensedOrbNear = false;
      }
      return;
    }
  }
}

}  // namespace tirn
