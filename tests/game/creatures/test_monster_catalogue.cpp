// The creature table, its side tables and the dice roller.
#include <gtest/gtest.h>

#include "game/creatures/monsters.h"
#include "game/monster_fixture.h"

namespace tirn {
namespace {

// Looks creatures up by kind and compares the result with literal values, then does the same for
// the side tables on morale, voice and corpses, and ends with the dice roller. A kind outside the
// table falls back to the rat instead of failing, so a bad number still yields a usable monster.
// The dice tests compare a used generator with a twin of the same seed, because the number of
// draws taken shifts every later random result.
TEST(MonsterTemplate, KindsOutsideTheTableGiveTheRat) {
  for (Int kind : {Int{0}, Int{-1}, Int{14}, Int{99}}) {
    Monster m = monsterTemplate(kind);
    EXPECT_EQ(m.Kind, MonsterRat) << kind;
    EXPECT_EQ(m.Name, "rat");
    EXPECT_EQ(m.HitPoints, 2);
  }
}

TEST(MonsterTemplate, RowsCarryTheirStatistics) {
  struct Row {
    MonsterKind kind;
    const char* name;
    Glyph glyph;
    const char* color;
    Int hp, ac, toHit, dice, sides, bonus, xp, speed;
  };
  // Damage reads as dice, sides, bonus: the ogre's 1, 10, 3 deals 4 to 13 and the troll's 2, 6, 3
  // deals 5 to 15. Speed is the energy gained per phase.
  const Row rows[] = {
      {MonsterBat, "bat", U'b', "\x1b[38;5;141m", 3, 4, 1, 1, 3, 0, 8, 16},
      {MonsterOgre, "ogre", U'O', "\x1b[1;38;5;130m", 18, 7, 3, 1, 10, 3, 45, 8},
      {MonsterTroll, "troll", U'T', "\x1b[1;38;5;40m", 26, 8, 4, 2, 6, 3, 70, 8},
      {MonsterShopkeeper, "shopkeeper", U'@', "\x1b[1;38;5;214m", 60, 9, 8, 4, 6, 4, 120, 12},
      {MonsterStoneGolem, "stone golem", U'G', "\x1b[1;38;5;145m", 40, 10, 4, 2, 8, 3, 110, 8},
      {MonsterGreenSlime, "green slime", U'j', "\x1b[38;5;118m", 8, 5, 1, 1, 4, 0, 16, 8},
  };
  for (const Row& r : rows) {
    Monster m = monsterTemplate(r.kind);
    SCOPED_TRACE(r.name);
    EXPECT_EQ(m.Kind, r.kind);
    EXPECT_EQ(m.Name, r.name);
    EXPECT_EQ(m.Glyph, r.glyph);
    EXPECT_EQ(m.Color, r.color);
    EXPECT_EQ(m.HitPoints, r.hp);
    EXPECT_EQ(m.MaxHitPoints, r.hp);
    EXPECT_EQ(m.AC, r.ac);
    EXPECT_EQ(m.ToHitBonus, r.toHit);
    EXPECT_EQ(m.DamageDice, r.dice);
    EXPECT_EQ(m.DamageSides, r.sides);
    EXPECT_EQ(m.DamageBonus, r.bonus);
    EXPECT_EQ(m.XPValue, r.xp);
    EXPECT_EQ(m.Speed, r.speed);
    // Home, energy and cargo belong to the individual, so the template leaves them blank for the
    // code that places the monster.
    EXPECT_EQ(m.Home, (Position{0, 0}));
    EXPECT_EQ(m.energy, 0);
    EXPECT_FALSE(m.Carrying);
  }
}

TEST(MonsterTemplate, OnlyShopkeeperIsPeacefulAndOnlySlimeIsBrave) {
  // Kind 0 is included on purpose: it falls back to the rat, which must be neither peaceful nor
  // brave.
  for (Int k = 0; k <= 13; ++k) {
    Monster m = monsterTemplate(k);
    EXPECT_EQ(m.Peaceful, k == MonsterShopkeeper) << k;
    EXPECT_EQ(m.Brave, k == MonsterGreenSlime) << k;
    // No kind is a guardian by itself; placeVaultGuardians sets the flag on a golem it has placed.
    EXPECT_FALSE(m.Guardian);
  }
}

TEST(MonsterSideTables, MoraleVoiceAndCorpses) {
  struct Row {
    MonsterKind kind;
    double morale;
    const char* voice;
    Int nutrition;
    CorpseClass corpse;
  };
  // Nutrition fits 80 plus 28 per template hit point, capped at 500: the rat's 2 give 136, the
  // slime's 8 give 304, and the ogre's 18 would give 584 but stop at 500. The ogre's morale of
  // -1.0 lies below any possible share of hit points, so it never flees.
  const Row rows[] = {
      {MonsterRat, 0.45, "insect", 136, CorpseClass::Ordinary},
      {MonsterBat, 0.45, "insect", 164, CorpseClass::Diseased},
      {MonsterGoblin, 0.35, "goblin", 248, CorpseClass::Ordinary},
      {MonsterOrc, 0.25, "orc", 360, CorpseClass::Ordinary},
      {MonsterOgre, -1.0, "warg", 500, CorpseClass::Ordinary},
      {MonsterWraith, 0.15, "wraith", 500, CorpseClass::Inedible},
      {MonsterShopkeeper, 0.3, "", 500, CorpseClass::Ordinary},
      {MonsterSnappingTurtle, 0.3, "beast", 472, CorpseClass::Ordinary},
      {MonsterStoneGolem, 0.3, "beast", 500, CorpseClass::Inedible},
      {MonsterFeralCat, 0.5, "", 220, CorpseClass::Ordinary},
      {MonsterKobold, 0.55, "insect", 192, CorpseClass::Ordinary},
      {MonsterGreenSlime, 0.3, "slime", 304, CorpseClass::Ordinary},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(MonsterKindName(r.kind));
    EXPECT_DOUBLE_EQ(moraleThreshold(monsterTemplate(r.kind)), r.morale);
    EXPECT_EQ(MonsterVoice(r.kind), r.voice);
    EXPECT_EQ(corpseNutrition(r.kind), r.nutrition);
    // Class and nutrition are independent answers: the wraith's corpse is inedible and still
    // reports 500.
    EXPECT_EQ(CorpseClassOf(r.kind), r.corpse);
  }
}

TEST(MonsterSideTables, OwnMoraleFractionOverridesTheSpecies) {
  Monster orc = monsterTemplate(MonsterOrc);
  orc.MoraleFraction = 0.6;
  EXPECT_DOUBLE_EQ(moraleThreshold(orc), 0.6);
}

TEST(RollDice, NoDiceDrawsNothing) {
  // The first pair is spelled out because the loop takes the list's element type from it.
  for (auto [n, sides] : {std::pair<Int, Int>{0, 6}, {3, 0}, {-1, 4}}) {
    RandGen rng(7);
    RandGen untouched(7);
    EXPECT_EQ(rollDice(n, sides, 3, rng), 3);
    EXPECT_EQ(rng.Uint64(), untouched.Uint64()) << "a die was drawn";
  }
}

TEST(RollDice, OneDrawPerDieInOrder) {
  RandGen rng(42);
  // Replays the expected draws by hand; if both generators still agree afterwards, rollDice took
  // exactly three.
  RandGen mirror(42);
  Int expected = 5;
  for (int i = 0; i < 3; ++i) expected += mirror.Intn(8) + 1;
  EXPECT_EQ(rollDice(3, 8, 5, rng), expected);
  EXPECT_EQ(rng.Uint64(), mirror.Uint64());
}

TEST(RollDice, StaysWithinItsRange) {
  RandGen rng(3);
  bool sawLow = false, sawHigh = false;
  // Each end of 2d6+3 has 1 chance in 36, so 2000 rolls hit 5 and 15 about 55 times each, and the
  // fixed seed makes the run repeatable.
  for (int i = 0; i < 2000; ++i) {
    Int v = rollDice(2, 6, 3, rng);
    ASSERT_GE(v, 5);
    ASSERT_LE(v, 15);
    sawLow |= v == 5;
    sawHigh |= v == 15;
  }
  EXPECT_TRUE(sawLow && sawHigh);
}

}  // namespace
}  // namespace tirn
