// Melee and its side effects: hit rolls, damage, kills and loot, fight-back, slime splits,
// acid and kobold theft. Dice results are staged by picking seeds whose opening draws are known.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/creatures/combat.h"
#include "game/creatures/monsters.h"
#include "game/monster_fixture.h"

namespace tirn {
namespace {

using testing::addMonster;
using testing::Draw;
using testing::gameOn;
using testing::logged;
using testing::seedFor;

// The open floor spans x 1 to 7 and y 1 to 3, so a hero at (4, 2) has free cells on all eight
// sides, and a monster at (5, 2) stands next to him.
const std::vector<std::string> kRoom = {
    "#########",
    "#.......#",
    "#.......#",
    "#.......#",
    "#########",
};

// The item comes back unequipped and in no slot, so it also serves as loot for a monster to carry;
// wield puts it in the hero's hand.
ItemRef weapon(const std::string& name, Int attack, Int enchant) {
  auto w = std::make_shared<Item>();
  w->Kind = ItemWeapon;
  w->Name = name;
  w->AttackBonus = attack;
  w->Enchant = enchant;
  return w;
}

// The flag, the pack slot and the Weapon pointer must all refer to the same item, because the
// theft tests check that losing a wielded sword clears each of them. Anything already in the slot
// is simply replaced.
void wield(GameState& g, ItemRef w, Int slot = 0) {
  w->IsEquipped = true;
  g.Player.Inventory->Slots[slot] = w;
  g.Player.Inventory->Weapon = w;
}

// Index of the first message equal to text, or -1.
Int messageIndex(const GameState& g, const std::string& text) {
  // Messages are stored oldest first, so two indices can be compared to see which line was logged
  // earlier.
  for (size_t i = 0; i < g.messages.size(); ++i) {
    if (g.messages[i].Text == text) return static_cast<Int>(i);
  }
  return -1;
}

TEST(RollToHit, ShortSwordAgainstAGoblinNeedsThirteen) {
  // BaseToHit 1 + Short Sword 2 against AC 6: hit when d20 + 3 >= 16.
  for (Int d20 = 1; d20 <= 20; ++d20) {
    // Staged draws are pairs of range and value, and values count from zero: a die showing 13 is
    // the draw 12 in [0, 20).
    RandGen rng(seedFor({{20, d20 - 1}}));
    EXPECT_EQ(rollToHit(3, 6, rng), d20 >= 13) << "d20 " << d20;
  }
}

TEST(RollToHit, PlayerBlowRecordsTheSwing) {
  // The two faces sit on either side of the mark, 12 + 3 = 15 missing and 13 + 3 = 16 hitting. The
  // swing must be recorded in both cases.
  for (Int d20 : {12, 13}) {
    GameState g = gameOn(kRoom, 4, 2, seedFor({{20, d20 - 1}}));
    g.Player.BaseToHit = 1;
    wield(g, weapon("Short Sword", 2, 0));
    Int i = addMonster(g, MonsterGoblin, 5, 2);
    // A goblin's own hit points could run out in one blow, which would remove it and leave index i
    // pointing at nothing for the checks below.
    g.CurrentLevel.Monsters[i].HitPoints = 50;
    g.attackMonster(i);
    ASSERT_EQ(g.lastAttacks.size(), 1u);
    EXPECT_EQ(g.lastAttacks[0].From, (Position{4, 2}));
    EXPECT_EQ(g.lastAttacks[0].To, (Position{5, 2}));
    EXPECT_EQ(g.lastAttacks[0].Hit, d20 == 13);
    EXPECT_EQ(g.CurrentLevel.Monsters[i].HitPoints < 50, d20 == 13);
    if (d20 == 12) {
      EXPECT_EQ(g.Message, "You miss the goblin.");
    }
  }
}

TEST(MonsterBlow, LowerPlayerACMeansFewerHits) {
  // One more than the twenty faces of the die, so the first armour class passes the comparison and
  // sets the real starting count.
  Int previous = 21;
  for (Int ac = 8; ac >= -6; --ac) {
    Int faces = 0;
    // Counts the faces that hit with a bonus of 2. The count may stay level from one armour class
    // to the next but must not rise as the class falls.
    for (Int d20 = 1; d20 <= 20; ++d20) faces += attackTotalHitsPlayer(d20 + 2, ac) ? 1 : 0;
    EXPECT_LE(faces, previous) << "AC " << ac;
    previous = faces;
  }
  EXPECT_TRUE(attackTotalHitsPlayer(14, 6));
  EXPECT_FALSE(attackTotalHitsPlayer(13, 6));
}

TEST(PlayerDamage, LevelWeaponAndAcid) {
  // Level 8 with a +1 Dagger and one acid charge: 1d6 + 2 + 2 + 3.
  for (Int die = 1; die <= 6; ++die) {
    // The first draw is a natural 20 to secure the hit, the second the damage die. Both must be
    // staged in the order the blow uses them.
    GameState g = gameOn(kRoom, 4, 2, seedFor({{20, 19}, {6, die - 1}}));
    g.Player.Level = 8;
    g.Player.AcidHits = 1;
    wield(g, weapon("Dagger", 1, 1));
    Int i = addMonster(g, MonsterTroll, 5, 2);
    g.CurrentLevel.Monsters[i].HitPoints = 100;
    g.attackMonster(i);
    // The fixed 7 is 2 for level 8, 1 attack plus 1 enchantment for the dagger, and 3 for acid, so
    // a die of 4 deals 11.
    EXPECT_EQ(100 - g.CurrentLevel.Monsters[i].HitPoints, die + 7);
    EXPECT_EQ(g.Player.AcidHits, 0);
    Int spent = messageIndex(g, "The acid on your weapon is spent.");
    Int hit = messageIndex(g, "You hit the troll.");
    // This guard is needed because a missing message gives -1, which would pass the order check
    // below without proving anything.
    ASSERT_GE(spent, 0);
    EXPECT_LT(spent, hit);
  }
}

TEST(PlayerDamage, UnarmedBlowSpendsAcidWithoutTheBonus) {
  GameState g = gameOn(kRoom, 4, 2, seedFor({{20, 19}, {6, 3}}));
  g.Player.AcidHits = 2;
  Int i = addMonster(g, MonsterTroll, 5, 2);
  g.attackMonster(i);
  // The draw 3 is a die of 4, and the troll goes from 26 to 22. An acid bonus would have shown as
  // a larger loss, yet a charge is still used up.
  EXPECT_EQ(g.CurrentLevel.Monsters[i].HitPoints, 26 - 4);
  EXPECT_EQ(g.Player.AcidHits, 1);
  EXPECT_FALSE(logged(g, "The acid on your weapon is spent."));
}

TEST(PlayerBlow, PeacefulMonsterTurnsHostile) {
  // A draw of 0 is a d20 of 1, a sure miss here: being swung at is enough to turn the shopkeeper
  // hostile, with no damage needed.
  GameState g = gameOn(kRoom, 4, 2, seedFor({{20, 0}}));
  Int i = addMonster(g, MonsterShopkeeper, 5, 2);
  g.attackMonster(i);
  EXPECT_FALSE(g.CurrentLevel.Monsters[i].Peaceful);
  EXPECT_TRUE(logged(g, "The shopkeeper roars in fury!"));
  EXPECT_EQ(g.Message, "You miss the shopkeeper.");
}

TEST(PlayerBlow, OutOfRangeIndexDoesNothing) {
  GameState g = gameOn(kRoom, 4, 2);
  addMonster(g, MonsterRat, 5, 2);
  // With one monster in the list, 1 is the first index past the end and -1 lies below the start.
  // Neither may log a swing, print a message or touch the rat.
  g.attackMonster(1);
  g.attackMonster(-1);
  EXPECT_FALSE(g.damageMonster(3, 10, "x", "y"));
  EXPECT_TRUE(g.lastAttacks.empty());
  EXPECT_TRUE(g.messages.empty());
  EXPECT_EQ(g.CurrentLevel.Monsters[0].HitPoints, 2);
}

TEST(Kill, KoboldDropsWhatItStoleAndPaysExperience) {
  GameState g = gameOn(kRoom, 4, 2, seedFor({{20, 19}, {6, 5}}));
  // The rat and the orc are placed around the kobold so that its removal from the middle can be
  // seen to keep the others in order. Afterwards k names the orc, not the kobold.
  addMonster(g, MonsterRat, 1, 1);
  Int k = addMonster(g, MonsterKobold, 5, 2);
  addMonster(g, MonsterOrc, 7, 3);
  ItemRef sword = weapon("Long Sword", 4, 0);
  g.CurrentLevel.Monsters[k].Carrying = sword;
  g.attackMonster(k);
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 2u);
  EXPECT_EQ(g.CurrentLevel.Monsters[0].Kind, MonsterRat);
  EXPECT_EQ(g.CurrentLevel.Monsters[1].Kind, MonsterOrc);
  EXPECT_EQ(g.kills, 1);
  EXPECT_EQ(g.Player.Experience, 14);
  EXPECT_TRUE(logged(g, "You kill the kobold!"));
  // The drop is looked up by name, so other items on the floor do not disturb the test. It must
  // lie where the kobold died and carry no shop price.
  auto it = std::find_if(g.CurrentLevel.Items.begin(), g.CurrentLevel.Items.end(),
                         [](const PlacedItem& p) { return p.Item.Name == "Long Sword"; });
  ASSERT_NE(it, g.CurrentLevel.Items.end());
  EXPECT_EQ(it->Position, (Position{5, 2}));
  EXPECT_EQ(it->Price, 0);
  EXPECT_FALSE(it->Shop);
  ASSERT_FALSE(g.pendingSounds.empty());
  EXPECT_NE(std::find(g.pendingSounds.begin(), g.pendingSounds.end(), "mon_insect"), g.pendingSounds.end());
}

TEST(Kill, DamageMessagesTakeTheMonsterName) {
  GameState g = gameOn(kRoom, 4, 2);
  Int i = addMonster(g, MonsterOrc, 5, 2);
  // The first text is used when the monster survives and the second when it dies, and the return
  // value tells which. The orc has 10 hit points, so 3 leaves it alive and the following 7 kills
  // it exactly.
  EXPECT_FALSE(g.damageMonster(i, 3, "The %s reels.", "The %s falls."));
  EXPECT_EQ(g.Message, "The orc reels.");
  EXPECT_TRUE(g.damageMonster(i, 7, "The %s reels.", "The %s falls."));
  EXPECT_TRUE(logged(g, "The orc falls."));
  EXPECT_TRUE(g.CurrentLevel.Monsters.empty());
}

TEST(MonsterBlow, EnragedOrcHitsHarderOnlyAgainstThePlayer) {
  // d20 10 + ToHit 2 reaches 14 (the mark against AC 6) only with the rage bonus.
  const std::uint64_t seed = seedFor({{20, 9}, {8, 3}});
  for (bool enraged : {false, true}) {
    GameState g = gameOn(kRoom, 4, 2, seed);
    Int i = addMonster(g, MonsterOrc, 5, 2);
    g.CurrentLevel.Monsters[i].EnragedTurns = enraged ? 2 : 0;
    monsterAttackPlayer(g, i);
    ASSERT_EQ(g.lastAttacks.size(), 1u);
    EXPECT_EQ(g.lastAttacks[0].Hit, enraged);
    EXPECT_EQ(g.lastAttacks[0].From, (Position{5, 2}));
    // The draw 3 is a die of 4; the orc adds 2 of its own and rage another 2, leaving the hero at
    // 92.
    EXPECT_EQ(g.Player.HitPoints, enraged ? 100 - (4 + 2 + 2) : 100);
    EXPECT_EQ(g.Message, enraged ? "The orc hits you." : "The orc misses you.");
  }
  // Against a companion: d20 11 + 2 falls short of 10 + AC 5, rage or not.
  for (bool enraged : {false, true}) {
    // The hero stands in the far corner, out of the fight. A blow between monsters is reported as
    // a message but leaves lastAttacks empty.
    GameState g = gameOn(kRoom, 1, 1, seedFor({{20, 10}}));
    Int orc = addMonster(g, MonsterOrc, 5, 2);
    Int cat = addMonster(g, MonsterFeralCat, 6, 2);
    g.CurrentLevel.Monsters[orc].EnragedTurns = enraged ? 2 : 0;
    monsterAttackAlly(g, orc, cat);
    EXPECT_EQ(g.Message, "The orc misses your feral cat.");
    EXPECT_TRUE(g.lastAttacks.empty());
  }
  GameState g = gameOn(kRoom, 1, 1, seedFor({{20, 19}, {8, 2}}));
  Int orc = addMonster(g, MonsterOrc, 5, 2);
  Int cat = addMonster(g, MonsterFeralCat, 6, 2);
  g.CurrentLevel.Monsters[orc].EnragedTurns = 2;
  g.CurrentLevel.Monsters[cat].HitPoints = 20;
  monsterAttackAlly(g, orc, cat);
  // The die shows 3 and the orc adds its usual 2, so the cat drops from 20 to 15. Rage would have
  // made it 13.
  EXPECT_EQ(g.CurrentLevel.Monsters[cat].HitPoints, 20 - (3 + 2));
  EXPECT_EQ(g.Message, "The orc wounds your feral cat.");
}

TEST(MonsterBlow, KillingBlowNeitherWearsArmourNorVoices) {
  const std::uint64_t seed = seedFor({{20, 19}});
  GameState g = gameOn(kRoom, 4, 2, seed);
  // Only the d20 is staged: the orc's damage is 1d8 + 2, at least 3, so any damage die kills a
  // hero with 3 hit points.
  g.Player.HitPoints = 3;
  auto armour = std::make_shared<Item>();
  armour->Kind = ItemArmor;
  armour->Name = "Ring Mail";
  armour->DefenseBonus = 2;
  armour->IsEquipped = true;
  g.Player.Inventory->Slots[0] = armour;
  g.Player.Inventory->Armor = armour;
  Int i = addMonster(g, MonsterOrc, 5, 2);
  monsterAttackPlayer(g, i);
  EXPECT_TRUE(g.Player.Dead);
  EXPECT_EQ(g.Player.HitPoints, 0);
  EXPECT_EQ(g.deathCause, "an orc");
  EXPECT_EQ(g.Message, "The orc kills you!");
  EXPECT_EQ(std::count(g.pendingSounds.begin(), g.pendingSounds.end(), "mon_orc"), 0);
  // The mirror starts from the same seed and repeats just the hit roll and the damage roll. If its
  // next value equals the game's, nothing else, such as an armour wear roll, was drawn after the
  // death.
  RandGen mirror(seed);
  mirror.Intn(20);
  mirror.Intn(8);
  EXPECT_EQ(g.rng->Uint64(), mirror.Uint64()) << "something drew after the killing blow";
}

TEST(MonsterBlow, CreatureCueAtMostEveryThirdTurn) {
  GameState g = gameOn(kRoom, 4, 2);
  Int i = addMonster(g, MonsterGoblin, 5, 2);
  std::vector<Int> voiced;
  // The cue on turn 10 silences turns 11 and 12, and turn 13 is the first one three turns later.
  // The queue is emptied each time so that it shows only the current turn's cue.
  for (Int turn : {10, 11, 12, 13}) {
    g.turns = turn;
    g.pendingSounds.clear();
    queueMonsterSound(g, g.CurrentLevel.Monsters[i]);
    if (!g.pendingSounds.empty()) {
      EXPECT_EQ(g.pendingSounds, std::vector<std::string>{"mon_goblin"});
      voiced.push_back(turn);
    }
  }
  EXPECT_EQ(voiced, (std::vector<Int>{10, 13}));
  Int cat = addMonster(g, MonsterFeralCat, 6, 2);
  // Turn 50 is long past the goblin's last cue on 13, so the silence comes from the cat itself and
  // not from the three-turn gap.
  g.turns = 50;
  g.pendingSounds.clear();
  queueMonsterSound(g, g.CurrentLevel.Monsters[cat]);
  EXPECT_TRUE(g.pendingSounds.empty()) << "cats have no voice";
}

TEST(FightBack, RollBands) {
  struct Case {
    Int roll;
    fightBackResult result;
  };
  // The cases take both edges of each band: 0 to 14 shatters, 15 to 29 rallies, and 30 to 99
  // changes nothing.
  const Case cases[] = {{0, FightBackShatter},
                        {14, FightBackShatter},
                        {15, FightBackRally},
                        {29, FightBackRally},
                        {30, FightBackNoEffect},
                        {99, FightBackNoEffect}};
  for (const Case& c : cases) {
    GameState g = gameOn(kRoom, 4, 2, seedFor({{100, c.roll}}));
    Int i = addMonster(g, MonsterOrc, 5, 2);
    g.CurrentLevel.Monsters[i].HitPoints = 5;
    g.CurrentLevel.Monsters[i].MaxHitPoints = 20;
    // Starting out in flight makes the outcomes distinguishable: a rally must clear the flag,
    // while the other two must leave it set.
    g.CurrentLevel.Monsters[i].Fleeing = true;
    applyFightBack(g, i);
    const Monster& m = g.CurrentLevel.Monsters[i];
    SCOPED_TRACE(c.roll);
    switch (c.result) {
      case FightBackShatter:
        EXPECT_TRUE(m.Fleeing && m.Cowed);
        EXPECT_EQ(g.Message, "The orc's nerve shatters!");
        break;
      case FightBackRally:
        EXPECT_FALSE(m.Fleeing);
        EXPECT_EQ(m.EnragedTurns, 3);
        EXPECT_EQ(g.Message, "The orc rallies with a second wind!");
        break;
      default:
        EXPECT_TRUE(m.Fleeing);
        EXPECT_EQ(m.EnragedTurns, 0);
        EXPECT_TRUE(g.messages.empty());
    }
  }
}

TEST(FightBack, IneligibleMonstersDrawNothing) {
  struct Case {
    const char* what;
    void (*setup)(Monster&);
  };
  // Each setup spoils one condition of an orc that would otherwise qualify at 5 of 20 hit points;
  // 6 of 20 is already too healthy.
  const Case cases[] = {
      {"above the threshold", [](Monster& m) { m.HitPoints = 6; }},
      {"brave", [](Monster& m) { m.Brave = true; }},
      {"guardian", [](Monster& m) { m.Guardian = true; }},
      {"peaceful", [](Monster& m) { m.Peaceful = true; }},
      {"tame", [](Monster& m) { m.Tame = true; }},
      {"enraged", [](Monster& m) { m.EnragedTurns = 1; }},
      {"no maximum", [](Monster& m) { m.MaxHitPoints = 0; }},
      {"shopkeeper", [](Monster& m) { m.Kind = MonsterShopkeeper; }},
      {"ogre never breaks", [](Monster& m) { m.Kind = MonsterOgre; }},
  };
  for (const Case& c : cases) {
    GameState g = gameOn(kRoom, 4, 2, 77);
    Int i = addMonster(g, MonsterOrc, 5, 2);
    Monster& m = g.CurrentLevel.Monsters[i];
    m.HitPoints = 5;
    m.MaxHitPoints = 20;
    c.setup(m);
    // FightBackNone means that no roll was made, unlike FightBackNoEffect, which is a roll of 30
    // or more. The untouched generator below confirms that no random number was used.
    EXPECT_EQ(rollFightBack(g, i), FightBackNone) << c.what;
    RandGen untouched(77);
    EXPECT_EQ(g.rng->Uint64(), untouched.Uint64()) << c.what;
  }
}

TEST(SlimeSplit, WoundedSlimeSharesItsHitPoints) {
  // Unarmed: 1d6 with the die showing 3.
  GameState g = gameOn(kRoom, 4, 2, seedFor({{20, 19}, {6, 2}}));
  Int s = addMonster(g, MonsterGreenSlime, 5, 2);
  g.CurrentLevel.Monsters[s].Fleeing = true;
  g.CurrentLevel.Monsters[s].EnragedTurns = 2;
  g.CurrentLevel.Monsters[s].energy = 7;
  g.CurrentLevel.Monsters[s].Carrying = weapon("Dagger", 1, 0);
  g.attackMonster(s);
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 2u);
  const Monster& old = g.CurrentLevel.Monsters[0];
  const Monster& twin = g.CurrentLevel.Monsters[1];
  // The slime falls from 8 to 5, and the odd point stays with the original: 3 and 2. Each half's
  // maximum shrinks to its share as well.
  EXPECT_EQ(old.HitPoints, 3);
  EXPECT_EQ(old.MaxHitPoints, 3);
  EXPECT_EQ(twin.HitPoints, 2);
  EXPECT_EQ(twin.MaxHitPoints, 2);
  EXPECT_EQ(twin.Pos(), (Position{6, 2}));
  EXPECT_EQ(twin.Name, "green slime");
  // The twin inherits the flight but not the rage, the stored energy or the carried dagger, so a
  // split cannot duplicate an item.
  EXPECT_TRUE(twin.Fleeing);
  EXPECT_FALSE(twin.Carrying);
  EXPECT_EQ(twin.EnragedTurns, 0);
  EXPECT_EQ(twin.energy, 0);
  EXPECT_TRUE(old.Carrying);
  EXPECT_EQ(g.Message, "The green slime splits in two!");
}

TEST(SlimeSplit, TooWeakOrNoRoomMeansNoSplit) {
  // Hit for 7 (a +1 weapon and a 6): 1 hit point left, no split.
  GameState g = gameOn(kRoom, 4, 2, seedFor({{20, 19}, {6, 5}}));
  wield(g, weapon("Club", 1, 0));
  Int s = addMonster(g, MonsterGreenSlime, 5, 2);
  g.attackMonster(s);
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 1u);
  EXPECT_EQ(g.CurrentLevel.Monsters[0].HitPoints, 1);

  // Only two floor cells exist, one for the hero and one for the slime, so the twin has nowhere to
  // go.
  GameState boxed = gameOn({"#####", "#..##", "#####"}, 1, 1);
  Int b = addMonster(boxed, MonsterGreenSlime, 2, 1);
  splitMonster(boxed, b, 6);
  EXPECT_EQ(boxed.CurrentLevel.Monsters.size(), 1u);
  EXPECT_EQ(boxed.CurrentLevel.Monsters[0].HitPoints, 8) << "nothing changes without room";
}

TEST(Acid, SplashHitsNeighboursAndKeepsEarlierIndices) {
  GameState g = gameOn(kRoom, 1, 1);
  addMonster(g, MonsterTroll, 7, 3);             // 0: far away
  // The rat comes just before the orc in the list. Its death shifts the orc down to index 1, and
  // the orc must still take its 3 damage, going from 10 to 7.
  Int weak = addMonster(g, MonsterRat, 3, 2);    // 1: adjacent, dies
  Int tough = addMonster(g, MonsterOrc, 5, 3);   // 2: adjacent, survives
  addMonster(g, MonsterGoblin, 4, 2);            // 3: on the centre, untouched
  (void)weak;
  splashAcid(g, {4, 2}, -1);
  ASSERT_EQ(g.CurrentLevel.Monsters.size(), 3u);
  EXPECT_EQ(g.CurrentLevel.Monsters[0].HitPoints, 26);
  EXPECT_EQ(g.CurrentLevel.Monsters[1].Kind, MonsterOrc);
  EXPECT_EQ(g.CurrentLevel.Monsters[1].HitPoints, 7);
  EXPECT_EQ(g.CurrentLevel.Monsters[2].HitPoints, 6);
  EXPECT_TRUE(logged(g, "Acid splashes the orc."));
  EXPECT_TRUE(logged(g, "The rat dissolves in the acid!"));
  EXPECT_EQ(g.kills, 1);
  (void)tough;

  GameState e = gameOn(kRoom, 1, 1);
  Int spared = addMonster(e, MonsterOrc, 5, 2);
  // The last argument is the index of a monster to spare; the -1 used above spares nobody.
  splashAcid(e, {4, 2}, spared);
  EXPECT_EQ(e.CurrentLevel.Monsters[0].HitPoints, 10);
}

TEST(Acid, ThrownGlobBurnsTheTargetAndSplashes) {
  GameState g = gameOn(kRoom, 1, 1);
  Int target = addMonster(g, MonsterTroll, 4, 2);
  addMonster(g, MonsterOrc, 5, 2);
  g.throwSlimeGlob(target, {4, 2});
  EXPECT_EQ(g.messages.front().Text, "The slime glob bursts on the troll, searing it with acid!");
  // The target loses 6 for the direct hit, 26 to 20, and is not splashed on top of that; the orc
  // beside it takes the splash of 3.
  EXPECT_EQ(g.CurrentLevel.Monsters[0].HitPoints, 20);
  EXPECT_EQ(g.CurrentLevel.Monsters[1].HitPoints, 7);
}

TEST(Acid, CoatNeedsAWeaponAndResetsToFive) {
  GameState g = gameOn(kRoom, 1, 1);
  auto [msg, took] = g.applyAcidCoat();
  EXPECT_FALSE(took);
  EXPECT_EQ(msg, "You have no weapon to coat with the slime.");
  wield(g, weapon("Mace", 3, 1));
  // With charges left over, a new coat must give 5 and not 3 + 5 = 8.
  g.Player.AcidHits = 3;
  std::tie(msg, took) = g.applyAcidCoat();
  EXPECT_TRUE(took);
  EXPECT_EQ(msg, "You smear the slime over your Mace; it hisses with acid.");
  EXPECT_EQ(g.Player.AcidHits, 5);
}

TEST(KoboldTheft, TakesAnUnequippedItem) {
  // The second draw picks between the two unequipped items in slot order, 0 for the potion and 1
  // for the scroll. The wielded sword is not among the candidates.
  GameState g = gameOn(kRoom, 4, 2, seedFor({{100, 70}, {2, 1}}));
  wield(g, weapon("Long Sword", 4, 0), 0);
  ItemRef potion = std::make_shared<Item>(Item{.Kind = ItemPotion, .Name = "Healing Potion"});
  ItemRef scroll = std::make_shared<Item>(Item{.Kind = ItemScroll, .Name = "Scroll of Teleport"});
  g.Player.Inventory->Slots[3] = potion;
  g.Player.Inventory->Slots[7] = scroll;
  Int k = addMonster(g, MonsterKobold, 5, 2);
  // Set beforehand so the test can see the theft clear it while it starts the kobold's flight.
  g.CurrentLevel.Monsters[k].Cowed = true;
  ASSERT_TRUE(koboldSteal(g, k));
  const Monster& m = g.CurrentLevel.Monsters[k];
  EXPECT_EQ(m.Carrying, scroll);
  EXPECT_FALSE(g.Player.Inventory->Slots[7]);
  EXPECT_EQ(g.Player.Inventory->Slots[3], potion);
  EXPECT_TRUE(g.Player.Inventory->Weapon);
  EXPECT_TRUE(m.Fleeing);
  EXPECT_FALSE(m.Cowed);
  EXPECT_EQ(g.Message, "The kobold snatches your Scroll of Teleport!");
}

TEST(KoboldTheft, EquippedOnlyPackGivesUpGearThenGoldThenNothing) {
  auto setup = [](std::uint64_t seed, Int gold) {
    GameState g = gameOn(kRoom, 4, 2, seed);
    wield(g, weapon("Long Sword", 4, 0), 2);
    g.Player.Inventory->Gold = gold;
    addMonster(g, MonsterKobold, 5, 2);
    return g;
  };
  {  // below 30: even the wielded sword is fair game
    GameState g = setup(seedFor({{100, 29}, {1, 0}}), 50);
    ASSERT_TRUE(koboldSteal(g, 0));
    ItemRef taken = g.CurrentLevel.Monsters[0].Carrying;
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Name, "Long Sword");
    EXPECT_FALSE(taken->IsEquipped);
    EXPECT_FALSE(g.Player.Inventory->Weapon);
    EXPECT_FALSE(g.Player.Inventory->Slots[2]);
    EXPECT_EQ(g.Player.Inventory->Gold, 50);
  }
  {  // 30 or more: gold instead, 5 + a draw in [0,20), at most what there is
    // The draw 15 asks for 5 + 15 = 20 gold, but the purse holds 12, so the kobold takes 12 and
    // leaves zero, not a negative amount.
    GameState g = setup(seedFor({{100, 30}, {20, 15}}), 12);
    ASSERT_TRUE(koboldSteal(g, 0));
    ItemRef taken = g.CurrentLevel.Monsters[0].Carrying;
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Kind, ItemGold);
    EXPECT_EQ(taken->Name, "Gold");
    EXPECT_EQ(taken->Glyph, U'$');
    EXPECT_EQ(taken->Color, "\x1b[38;5;220m");
    EXPECT_EQ(taken->Amount, 12);
    EXPECT_EQ(g.Player.Inventory->Gold, 0);
    EXPECT_TRUE(g.Player.Inventory->Weapon);
    EXPECT_EQ(g.Message, "The kobold snatches 12 gold!");
  }
  {  // no gold either: it attacks instead
    GameState g = setup(seedFor({{100, 30}}), 0);
    // Running the whole monster turn shows the fallback: a theft that finds nothing becomes an
    // ordinary attack. The swing is recorded whether it hits or misses, so the d20 needs no
    // staging.
    g.advanceMonsters();
    EXPECT_FALSE(g.CurrentLevel.Monsters[0].Carrying);
    EXPECT_EQ(g.lastAttacks.size(), 1u);
    EXPECT_FALSE(g.CurrentLevel.Monsters[0].Fleeing);
  }
}

TEST(KoboldTheft, LoadedKoboldAttacksAndNoPackMeansNoTheft) {
  GameState g = gameOn(kRoom, 4, 2);
  g.Player.Inventory->Gold = 100;
  Int k = addMonster(g, MonsterKobold, 5, 2);
  // A kobold that already carries something does not steal again, even with 100 gold within reach.
  g.CurrentLevel.Monsters[k].Carrying = weapon("Dagger", 1, 0);
  g.CurrentLevel.Monsters[k].Speed = 12;
  g.advanceMonsters();
  EXPECT_EQ(g.Player.Inventory->Gold, 100);
  EXPECT_EQ(g.lastAttacks.size(), 1u);

  // With no pack at all, the theft must report failure and not reach through the null pointer. The
  // second kobold is empty-handed, so its load cannot be the reason.
  g.Player.Inventory.reset();
  Int other = addMonster(g, MonsterKobold, 3, 2);
  EXPECT_FALSE(koboldSteal(g, other));
}

}  // namespace
}  // namespace tirn
