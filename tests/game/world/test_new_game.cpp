/*
 * Checks what a freshly started run holds: one seed fixes the level, the player's position, the
 * occupation and the quest, and the counters, the pack and the opening message have set values
 * before the first turn. Occupation and quest can be drawn from a seed without building a game, so
 * a test that needs a certain trade first searches for a seed that gives it and then starts the
 * whole run from that seed. The item builders and the text tables are also called directly, with
 * no game around them.
 */
#include <gtest/gtest.h>

#include "game/core_fixture.h"
#include "game/items/items.h"
#include "game/world/occupations.h"
#include "game/world/quests.h"

namespace tirn {
namespace {

// The first seed whose run draws the named occupation.
std::uint64_t seedForOccupation(const std::string& name) {
  // The name must be one that pickOccupation can return: the search has no upper bound and would
  // not end for another.
  for (std::uint64_t s = 1;; ++s) {
    if (pickOccupation(s).Name == name) return s;
  }
}

TEST(NewGame, SameSeedSameRun) {
  const GameState a = NewGameStateWithSeed(31337);
  const GameState b = NewGameStateWithSeed(31337);
  EXPECT_EQ(a.CurrentLevel.Tiles, b.CurrentLevel.Tiles);
  EXPECT_EQ(a.Player.Pos(), b.Player.Pos());
  EXPECT_EQ(a.Occupation.Name, b.Occupation.Name);
  EXPECT_EQ(a.Quest.Title, b.Quest.Title);
  // Items and monsters are compared by number only, whereas the tiles above are compared cell by
  // cell.
  EXPECT_EQ(a.CurrentLevel.Items.size(), b.CurrentLevel.Items.size());
  EXPECT_EQ(a.CurrentLevel.Monsters.size(), b.CurrentLevel.Monsters.size());

  // Occupation and quest each come from their own stream of the seed.
  EXPECT_EQ(a.Occupation.Name, pickOccupation(31337).Name);
  EXPECT_EQ(a.Quest.Title, pickQuest(31337).Title);
  // The draw is repeated by hand: the seed is XORed with a constant of its own, then one Intn
  // picks the table index. The bounds 20 here and 16 below must follow the table lengths, and a
  // changed length gives existing seeds other occupations or quests.
  RandGen occ = NewRand(31337 ^ 0x1a2b3c4dULL);
  EXPECT_EQ(a.Occupation.Name, occupationTable()[occ.Intn(20)].Name);
  RandGen quest = NewRand(31337 ^ 0x9e6c63d0ULL);
  EXPECT_EQ(a.Quest.Title, questTable()[quest.Intn(16)].Title);
}

TEST(NewGame, StartingState) {
  GameState g = NewGameStateWithSeed(777);
  EXPECT_EQ(g.runSeed, 777u);
  EXPECT_EQ(g.CurrentDepth(), 1);
  EXPECT_EQ(g.Player.Pos(), g.CurrentLevel.Start);
  EXPECT_EQ(g.Player.HitPoints, 10);
  EXPECT_EQ(g.Player.MaxHitPoints, 10);
  EXPECT_EQ(g.Player.Level, 1);
  EXPECT_EQ(g.Player.BaseAC, 6);
  EXPECT_EQ(g.Player.Hunger, 650);
  EXPECT_EQ(g.HungerStatus(), "Fed");
  EXPECT_EQ(g.AutoPickup, AutoPickupOff);
  EXPECT_EQ(g.Turns(), 0);
  EXPECT_EQ(g.Kills(), 0);
  EXPECT_EQ(g.Message, "Your quest: recover " + g.Quest.ItemName + ".");
  // The quest line is the only entry in the log; the occupation's sentence is kept apart in
  // OccupationLine.
  EXPECT_EQ(g.messages.size(), 1u);
  ASSERT_EQ(g.levelCache.size(), 1u);
  EXPECT_EQ(g.levelCache.at(1).Tiles, g.CurrentLevel.Tiles);
  EXPECT_TRUE(g.visible[g.Player.Y][g.Player.X]);
  EXPECT_EQ(g.OccupationLine, buildOccupationLine(g.Occupation));
  // The gameplay stream is the seed's own.
  RandGen expect = NewRand(777 ^ 0x5bd1e995ULL);
  // Equal values here show that building the game took no draw from g.rng: a single draw during
  // setup would have moved it past the fresh copy.
  EXPECT_EQ(g.rng->Uint64(), expect.Uint64());
}

TEST(NewGame, TheBeggarStartsWithFiveGoldAndHisCrutch) {
  GameState g = NewGameStateWithSeed(seedForOccupation("Beggar"));
  EXPECT_EQ(g.Gold(), 5);
  const auto& slots = g.Player.Inventory->Slots;
  ASSERT_TRUE(slots[0]);
  EXPECT_EQ(slots[0]->Name, "Crutch");
  for (std::size_t i = 1; i < slots.size(); ++i) EXPECT_FALSE(slots[i]) << i;
}

TEST(NewGame, EveryOtherTradeCarriesItsToolAndItsKeepsake) {
  for (const Occupation& occ : occupationTable()) {
    // Goods of gold go to the purse and leave slot 1 empty, so the checks below would not hold for
    // them.
    if (occ.GoodsKind == ItemGold) continue;
    GameState g = NewGameStateWithSeed(seedForOccupation(occ.Name));
    const auto& inv = *g.Player.Inventory;
    ASSERT_TRUE(inv.Slots[0]) << occ.Name;
    ASSERT_TRUE(inv.Slots[1]) << occ.Name;
    EXPECT_EQ(inv.Slots[0]->Name, occ.FlavorWeapon);
    // This compares pointers: the wielded weapon must be the very object in slot 0, not an equal
    // copy of it.
    EXPECT_EQ(inv.Weapon, inv.Slots[0]);
    EXPECT_TRUE(inv.Slots[0]->IsEquipped);
    EXPECT_EQ(inv.Slots[1]->Name, occ.GoodsName);
    EXPECT_FALSE(inv.Slots[2]);
    EXPECT_EQ(g.Gold(), 0);
  }
}

TEST(NewGame, StartingWeaponTakesItsTierAndNeverStacks) {
  const Occupation urchin = occupationTable()[0];
  // The name comes from FlavorWeapon, while the attack bonus comes from the weapon template that
  // WeaponTier names.
  const Item stick = buildStartingWeapon(urchin);
  EXPECT_EQ(stick.Name, "Sharpened Stick");
  EXPECT_EQ(stick.Kind, ItemWeapon);
  EXPECT_EQ(stick.AttackBonus, 1);
  EXPECT_EQ(stick.Glyph, U')');
  EXPECT_FALSE(stick.Stacks);
  EXPECT_EQ(buildStartingWeapon(occupationTable()[19]).AttackBonus, 2);  // the smith's hammer

  Occupation odd = urchin;
  odd.WeaponTier = "Spork";  // no such template: the first weapon serves
  EXPECT_EQ(buildStartingWeapon(odd).AttackBonus, weaponTemplates().front().item.AttackBonus);

  // A dagger picked up later does not join the trade's tool, wielded or not.
  GameState g = NewGameStateWithSeed(seedForOccupation("Urchin"));
  auto& inv = *g.Player.Inventory;
  inv.Remove(0);
  // The tool from the start is replaced by a copy that was never wielded through the inventory,
  // which covers the unwielded case.
  inv.Slots[0] = std::make_shared<Item>(stick);
  const Int slot = inv.Add(std::make_shared<Item>(*findTemplate("Dagger")));
  EXPECT_NE(slot, 0);
  EXPECT_LE(inv.Slots[0]->Count, 1);
}

TEST(NewGame, OccupationLine) {
  EXPECT_EQ(buildOccupationLine(occupationTable()[0]),
            "An urchin, you grasp your sharpened stick and descend into the dark.");
  EXPECT_EQ(buildOccupationLine(occupationTable()[3]), "A beggar, you grasp your crutch and descend into the dark.");
  // A blank name has no first letter to choose the article by, so the line falls back to "A" and
  // keeps the gap before the comma.
  Occupation blank;
  blank.FlavorWeapon = "Stick";
  EXPECT_EQ(buildOccupationLine(blank), "A , you grasp your stick and descend into the dark.");
}

TEST(NewGame, Keepsakes) {
  const struct {
    const char* goods;
    ItemKind kind;
    ItemEffect effect;
  } cases[] = {
      {"Begging bowl", ItemCurio, EffectScrounge},  {"Sack of night soil", ItemCurio, EffectBlind},
      {"Bag of soot", ItemCurio, EffectBlind},      {"Sack of flour", ItemCurio, EffectBlind},
      {"Barrel hoop", ItemCurio, EffectMendArmor},  {"Lump of clay", ItemCurio, EffectMendArmor},
      {"Scrap of hide", ItemCurio, EffectMendArmor}, {"Iron tongs", ItemCurio, EffectHoneWeapon},
      {"Bundle of kindling", ItemCurio, EffectKindle}, {"Tarnished locket", ItemCurio, EffectSteady},
      {"Dead rat", ItemFood, EffectNone},          {"Stale ale", ItemPotion, EffectHeal},
  };
  for (const auto& c : cases) {
    // Only the name and the kind are filled in, so the effect has to be derived from these two.
    Occupation occ;
    occ.GoodsName = c.goods;
    occ.GoodsKind = c.kind;
    const Item it = buildGoodsItem(occ);
    EXPECT_EQ(it.Name, c.goods);
    EXPECT_EQ(it.Kind, c.kind) << c.goods;
    EXPECT_EQ(it.Effect, c.effect) << c.goods;
  }
  // The order of the occupation table matters here: entry 2 must carry the dead rat and entry 7
  // the stale ale.
  Occupation ratCatcher = occupationTable()[2];
  const Item rat = buildGoodsItem(ratCatcher);
  EXPECT_FALSE(rat.IsCorpse);  // ordinary food, not a corpse
  EXPECT_EQ(rat.Nutrition, 100);
  const Item ale = buildGoodsItem(occupationTable()[7]);
  EXPECT_EQ(ale.HealAmount, 5);
  EXPECT_EQ(ale.Glyph, U'!');
  Occupation tinker;
  tinker.GoodsName = "Bent nail";
  tinker.GoodsKind = ItemCurio;
  // A curio with an unlisted name still becomes an item, with no effect, the glyph '*' and an
  // empty colour.
  const Item nail = buildGoodsItem(tinker);
  EXPECT_EQ(nail.Effect, EffectNone);
  EXPECT_EQ(nail.Glyph, U'*');
  EXPECT_EQ(nail.Color, "");
}

TEST(NewGame, QuestTexts) {
  ASSERT_EQ(questTable().size(), 16u);
  for (std::size_t i = 0; i < questTable().size(); ++i) {
    const Quest& q = questTable()[i];
    EXPECT_EQ(q.SenseFar, "You sense " + q.ItemName + " somewhere on this level...");
    // Quest 0 and quests 8 to 15 have seven intro lines, quests 1 to 7 have six.
    const std::size_t lines = (i == 0 || i >= 8) ? 7 : 6;
    EXPECT_EQ(q.Intro.size(), lines) << q.Title;
    // size() counts bytes, so a character outside ASCII would use up more than one of the 74.
    for (const std::string& line : q.Intro) EXPECT_LE(line.size(), 74u) << line;
    // With a start position of 0, rfind can match only at index 0, which makes this a test for a
    // prefix.
    EXPECT_EQ(q.Victory.rfind("You escape bearing " + q.ItemName, 0), 0u) << q.Title;
  }
  EXPECT_EQ(questTable()[0].Intro.back(), "Then climb, knight -- and do not let it dim before the surface.");
}

TEST(NewGame, FreshSeedsDiffer) {
  const GameState a = NewGameState();
  const GameState b = NewGameState();
  // Only the seeds are compared, because two different seeds may still draw the same quest or
  // occupation.
  EXPECT_NE(a.runSeed, b.runSeed);
}

}  // namespace
}  // namespace tirn
