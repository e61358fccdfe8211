// The fixed table of creature kinds and the per-kind side tables (morale, voice, corpses).
#include <algorithm>
#include <array>
#include <string>

#include "game/creatures/monsters.h"

namespace tirn {
namespace {

// Holds base values at depth zero. scaleMonsterForDepth adds to the monster built from a row and
// leaves the table unchanged.
struct KindRow {
  const char* name;
  Glyph glyph;
  const char* sgr;  // SGR parameters of the colour
  // dice, sides and bonus go to rollDice: the orc's 1, 8, 2 deals 3 to 10.
  Int hp, ac, toHit, dice, sides, bonus, xp, speed;
  // Species morale as a fraction of maximum hit points; kHasNoMorale when the kind has no entry.
  double morale;
  const char* voice;  // "" for kinds that make no creature sound
  CorpseClass corpse;
};

constexpr double kHasNoMorale = 2.0;  // outside any real fraction, never stored in a monster
constexpr double kDefaultMorale = 0.3;

// A row's position is its kind number, so rows must stay in the order of MonsterKind. A new row
// also means raising the limits written out in rowOf and monsterTemplate.
constexpr std::array<KindRow, 14> kKinds{{
    {"rat", U'r', "38;5;94", 2, 5, 0, 1, 4, 0, 5, 12, 0.45, "insect", CorpseClass::Ordinary},
    {"bat", U'b', "38;5;141", 3, 4, 1, 1, 3, 0, 8, 16, 0.45, "insect", CorpseClass::Diseased},
    {"snake", U's', "38;5;70", 4, 6, 2, 1, 4, 1, 12, 12, 0.45, "snake", CorpseClass::Ordinary},
    {"goblin", U'g', "38;5;112", 6, 6, 1, 1, 6, 1, 15, 12, 0.35, "goblin", CorpseClass::Ordinary},
    {"orc", U'o', "1;38;5;166", 10, 8, 2, 1, 8, 2, 25, 12, 0.25, "orc", CorpseClass::Ordinary},
    {"ogre", U'O', "1;38;5;130", 18, 7, 3, 1, 10, 3, 45, 8, -1.0, "warg", CorpseClass::Ordinary},
    {"troll", U'T', "1;38;5;40", 26, 8, 4, 2, 6, 3, 70, 8, 0.1, "warg", CorpseClass::Ordinary},
    {"wraith", U'W', "1;38;5;255", 22, 9, 5, 2, 8, 2, 90, 12, 0.15, "wraith", CorpseClass::Inedible},
    {"shopkeeper", U'@', "1;38;5;214", 60, 9, 8, 4, 6, 4, 120, 12, kHasNoMorale, "", CorpseClass::Ordinary},
    {"snapping turtle", U't', "1;38;5;37", 14, 9, 3, 1, 8, 2, 40, 8, kHasNoMorale, "beast",
     CorpseClass::Ordinary},
    {"stone golem", U'G', "1;38;5;145", 40, 10, 4, 2, 8, 3, 110, 8, kHasNoMorale, "beast", CorpseClass::Inedible},
    {"feral cat", U'f', "38;5;180", 5, 5, 2, 1, 4, 1, 10, 16, 0.5, "", CorpseClass::Ordinary},
    {"kobold", U'k', "38;5;179", 4, 5, 1, 1, 3, 0, 14, 16, 0.55, "insect", CorpseClass::Ordinary},
    {"green slime", U'j', "38;5;118", 8, 5, 1, 1, 4, 0, 16, 8, kHasNoMorale, "slime", CorpseClass::Ordinary},
}};

// An unknown kind gets the first row, so the side-table lookups never read outside the array.
const KindRow& rowOf(Int kind) { return (kind >= 0 && kind < 14) ? kKinds[kind] : kKinds[0]; }

}  // namespace

Monster monsterTemplate(Int kind) {
  // Out-of-range kinds become a rat instead of failing.
  if (kind < 1 || kind > 13) kind = MonsterRat;
  const KindRow& r = kKinds[kind];
  Monster m;
  m.X = 0;
  m.Y = 0;
  m.Kind = static_cast<MonsterKind>(kind);
  m.Name = r.name;
  m.HitPoints = r.hp;
  m.MaxHitPoints = r.hp;
  m.AC = r.ac;
  m.ToHitBonus = r.toHit;
  m.DamageDice = r.dice;
  m.DamageSides = r.sides;
  m.DamageBonus = r.bonus;
  m.Glyph = r.glyph;
  m.Color = std::string("\x1b[") + r.sgr + "m";
  m.XPValue = r.xp;
  m.Peaceful = kind == MonsterShopkeeper;
  m.Home = Position{0, 0};
  m.Guardian = false;
  m.Speed = r.speed;
  m.energy = 0;
  m.Brave = kind == MonsterGreenSlime;
  return m;
}

double moraleThreshold(const Monster& m) {
  // A fraction set on the monster itself overrides its species, even a negative one. Zero means
  // unset, so it cannot serve as a threshold.
  if (m.MoraleFraction != 0) return m.MoraleFraction;
  double species = rowOf(m.Kind).morale;
  // Exact comparison works because the marker is copied unchanged from the table. A negative
  // species value passes through, and canBreakMorale relies on that.
  return species == kHasNoMorale ? kDefaultMorale : species;
}

std::string MonsterVoice(MonsterKind kind) { return rowOf(kind).voice; }

CorpseClass CorpseClassOf(MonsterKind kind) { return rowOf(kind).corpse; }

// Uses the table's hit points, not those of the scaled monster. A rat gives 28 * 2 + 80 = 136, and
// an ogre's 584 is capped at 500.
Int corpseNutrition(MonsterKind kind) { return std::min<Int>(28 * rowOf(kind).hp + 80, 500); }

Int rollDice(Int n, Int sides, Int bonus, RandGen& rng) {
  // With no dice or no sides nothing is drawn from the generator, and Intn is never asked for a
  // face out of zero.
  if (n <= 0 || sides <= 0) return bonus;
  Int total = bonus;
  for (Int i = 0; i < n; ++i) {
    Int face = rng.Intn(sides);
    total += face + 1;
  }
  return total;
}

}  // namespace tirn
