// Populating levels with monsters: counts and kinds by depth, depth scaling, vault guardians,
// the debug spawn and the search for a free neighbouring cell.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/creatures/monsters.h"
#include "game/levels/placement.h"

namespace tirn {
namespace {

// Kinds the debug key cycles through.
constexpr std::array<MonsterKind, 7> kDebugSpawnKinds{MonsterKobold, MonsterGreenSlime, MonsterRat, MonsterGoblin,
                                                      MonsterOrc,    MonsterOgre,       MonsterTroll};

// One band of the kind-by-depth table: a roll below `below` gives `kind`.
struct KindBand {
  // Exclusive and cumulative: a kind's share is its limit minus the one before it.
  Int below;
  MonsterKind kind;
};

// Limits must rise within a table and end at 100 to cover rolls 0 to 99. In the first table
// goblins take 92 to 99, or 8 percent. The tables are static, so the returned reference stays
// valid.
const std::vector<KindBand>& bandsForDepth(Int depth) {
  static const std::vector<KindBand> shallow{{42, MonsterRat},      {60, MonsterBat},    {74, MonsterSnake},
                                             {84, MonsterFeralCat}, {92, MonsterKobold}, {100, MonsterGoblin}};
  static const std::vector<KindBand> upper{{20, MonsterRat},    {44, MonsterBat},        {62, MonsterSnake},
                                           {70, MonsterFeralCat}, {80, MonsterKobold},   {90, MonsterGreenSlime},
                                           {100, MonsterGoblin}};
  static const std::vector<KindBand> caves{
      {18, MonsterBat}, {44, MonsterGoblin}, {56, MonsterGreenSlime}, {84, MonsterOrc}, {100, MonsterOgre}};
  static const std::vector<KindBand> deep{{25, MonsterGoblin}, {55, MonsterOrc}, {85, MonsterOgre}, {100, MonsterTroll}};
  static const std::vector<KindBand> deepest{{20, MonsterOrc}, {45, MonsterOgre}, {75, MonsterTroll}, {100, MonsterWraith}};
  if (depth <= 3) return shallow;
  if (depth <= 6) return upper;
  if (depth <= 8) return caves;
  if (depth <= 11) return deep;
  return deepest;
}

// The strengthened stone golem that watches a vault.
void buffGuardian(Monster& m) {
  m.Guardian = true;
  m.Name = "vault guardian";
  // Works on hit points that are already scaled. A golem at depth 9 has 43, which becomes 43 + 21
  // + 8 = 72.
  m.MaxHitPoints = m.MaxHitPoints + m.MaxHitPoints / 2 + 8;
  m.HitPoints = m.MaxHitPoints;
  m.ToHitBonus += 2;
  m.DamageBonus += 2;
  m.AC += 1;
  m.XPValue += m.XPValue / 2;
  m.Color = "\x1b[7m" + m.Color;
}

// The bounds test must come first, because At is called with the same coordinates.
bool isFreeItemFloor(const Level& level, const PositionSet& occupied, Position p) {
  return level.InBounds(p.X, p.Y) && isItemFloor(level.At(p.X, p.Y)) && !occupied.count(p);
}

}  // namespace

// Gives 1 to 3 above depth 4 and 3 to 5 from there on, before scaleToArea adjusts the number to
// the map.
Int monsterCountForDepth(Int depth, RandGen& rng) {
  Int r = rng.Intn(3);
  return depth < 4 ? r + 1 : r + 3;
}

MonsterKind rollMonsterKind(Int depth, RandGen& rng) {
  Int r = rng.Intn(100);
  const auto& bands = bandsForDepth(depth);
  for (const KindBand& b : bands) {
    if (r < b.below) return b.kind;
  }
  // Reached only if a table ends below 100. It still yields a valid kind.
  return bands.back().kind;
}

// Whole-number steps: at depth 8 a monster gains 2 hit points, 1 damage and 1 to hit, and 25
// experience becomes 25 + 200 / 20 = 35. Armour class does not grow.
void scaleMonsterForDepth(Monster& m, Int depth) {
  m.HitPoints += depth / 3;
  m.MaxHitPoints += depth / 3;
  m.DamageBonus += depth / 6;
  m.ToHitBonus += depth / 8;
  m.XPValue = m.XPValue + depth * m.XPValue / 20;
}

Int countFloorTiles(const Level& level) {
  Int n = 0;
  for (const auto& row : level.Tiles) {
    for (const Tile& t : row) n += t.IsWalkable() ? 1 : 0;
  }
  return n;
}

Int scaleToArea(Int base, Int area) {
  if (area <= 0) return base;
  // Multiplies before dividing to keep precision: 3 monsters on 300 tiles give 900 / 180 = 5. A
  // tiny map still gets one.
  Int n = base * area / 180;
  return n < 1 ? 1 : n;
}

void placeMonsters(Level& level, Int depth, RandGen& rng) {
  PositionSet occupied{level.Start, level.StairDown, level.StairUp};
  // Items must already be on the level, or monsters could be placed on top of them.
  for (const PlacedItem& it : level.Items) occupied.insert(it.Position);

  std::vector<Position> candidates;
  for (Int y = 0; y < level.Height(); ++y) {
    for (Int x = 0; x < static_cast<Int>(level.Tiles[y].size()); ++x) {
      Position p{x, y};
      if (!occupied.count(p) && isItemFloor(level.At(x, y))) candidates.push_back(p);
    }
  }
  // Also keeps Intn from being called with an empty range below.
  if (candidates.empty()) return;

  Int base = monsterCountForDepth(depth, rng);
  Int count = scaleToArea(base, countFloorTiles(level));
  const Int n = static_cast<Int>(candidates.size());
  for (Int i = 0; i < count; ++i) {
    // After five occupied picks this monster is given up, so a crowded level may get fewer than
    // count. The kind is rolled only once a cell is found.
    for (int attempt = 0; attempt < 5; ++attempt) {
      Position p = candidates[rng.Intn(n)];
      if (occupied.count(p)) continue;
      occupied.insert(p);
      MonsterKind kind = rollMonsterKind(depth, rng);
      Monster m = monsterTemplate(kind);
      scaleMonsterForDepth(m, depth);
      Int bravery = rng.Intn(100);
      m.Brave = bravery < 50;
      m.X = p.X;
      m.Y = p.Y;
      level.Monsters.push_back(std::move(m));
      break;
    }
  }
  placeVaultGuardians(level, depth, occupied, rng);
}

// The occupied set comes from placeMonsters with stairs, items and new monsters in it, so a
// guardian shares a cell with none of them.
void placeVaultGuardians(Level& level, Int depth, PositionSet& occupied, RandGen& rng) {
  for (const Room& room : level.Rooms) {
    if (room.Kind != RoomVault) continue;
    if (room.X2 < room.X1 || room.Y2 < room.Y1) continue;  // an empty rectangle holds no cell
    Position chosen = kNoPosition;
    // Shuffled rows, and shuffled columns within each, try every cell at most once. A vault with a
    // free cell therefore always gets its guardian, and one without is skipped.
    std::vector<Int> rows = rng.Perm(room.Y2 - room.Y1 + 1);
    for (Int dy : rows) {
      std::vector<Int> cols = rng.Perm(room.X2 - room.X1 + 1);
      for (Int dx : cols) {
        Position p{room.X1 + dx, room.Y1 + dy};
        if (isFreeItemFloor(level, occupied, p)) {
          chosen = p;
          break;
        }
      }
      if (chosen != kNoPosition) break;
    }
    if (chosen == kNoPosition) continue;
    occupied.insert(chosen);
    Monster g = monsterTemplate(MonsterStoneGolem);
    // Scaling comes before the buff, so the guardian's percentage gains include the depth bonus.
    scaleMonsterForDepth(g, depth);
    buffGuardian(g);
    g.X = chosen.X;
    g.Y = chosen.Y;
    level.Monsters.push_back(std::move(g));
  }
}

bool DebugEnabled() {
  const char* v = std::getenv("TIRN_DEBUG");
  return v != nullptr && std::string(v) == "1";
}

// Takes the first suitable cell in kNeighbourOrder, so the choice is not random. When it returns
// false, *out is unchanged.
bool GameState::freeTileNear(Position origin, Position* out) const {
  const Level& lv = CurrentLevel;
  if (lv.Tiles.empty()) return false;
  const Int width = lv.Width();
  for (const Position& d : kNeighbourOrder) {
    Position p{origin.X + d.X, origin.Y + d.Y};
    if (p.Y < 0 || p.Y >= lv.Height() || p.X < 0 || p.X >= width) continue;
    // Rows may be ragged in a damaged level; treat cells past a short row as solid.
    if (p.X >= static_cast<Int>(lv.Tiles[p.Y].size())) continue;
    if (p == Player.Pos() || monsterIndexAt(*this, p) >= 0) continue;
    if (!IsWalkable(lv.At(p.X, p.Y))) continue;
    if (out) *out = p;
    return true;
  }
  return false;
}

bool GameState::SpawnDebugMonster() {
  if (!DebugEnabled()) return false;
  Position at;
  if (!freeTileNear(Player.Pos(), &at)) {
    note("(debug) no free tile to spawn on");
    return false;
  }
  // The double remainder keeps the index within 0 to 6 even for a negative counter: -1 gives 6.
  // The counter advances only when a monster is really spawned.
  MonsterKind kind = kDebugSpawnKinds[((debugSpawnIdx % 7) + 7) % 7];
  ++debugSpawnIdx;
  Monster m = monsterTemplate(kind);
  scaleMonsterForDepth(m, CurrentDepth());
  m.X = at.X;
  m.Y = at.Y;
  CurrentLevel.Monsters.push_back(m);
  note("(debug) spawned a " + m.Name);
  return true;
}

}  // namespace tirn
