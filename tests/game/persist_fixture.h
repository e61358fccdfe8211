#pragma once
// Fixtures for the persistence tests: the scratch folder and file helpers of
// util/files_fixture.h, and a hand-built game with a little of everything a save file holds.
#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "util/files_fixture.h"

namespace tirn::testing_persist {

using testing_files::count;
using testing_files::fileMode;
using testing_files::readFile;
using testing_files::TempDir;
using testing_files::writeFile;

// A 12 x 6 level: two closed rooms side by side (x 1..4 and x 7..10, rows 1..4) with walls
// between them. Cells of the left room and its walls are marked seen, the right side not.
inline Level twoRoomLevel(Int depth) {
  Level lv;
  lv.Depth = depth;
  lv.Name = "Dungeon Level " + std::to_string(depth - 1);
  lv.Tiles.assign(6, std::vector<Tile>(12, Tile{WALL}));
  lv.Seen.assign(6, std::vector<bool>(12, false));
  for (Int y = 1; y <= 4; ++y) {
    for (Int x = 1; x <= 4; ++x) lv.Set(x, y, FLOOR);
    for (Int x = 7; x <= 10; ++x) lv.Set(x, y, FLOOR);
  }
  for (Int y = 0; y < 6; ++y)
    for (Int x = 0; x <= 5; ++x) lv.Seen[y][x] = true;
  lv.Start = {2, 2};
  lv.StairUp = {1, 1};
  lv.StairDown = {10, 4};
  lv.Set(1, 1, STAIR_UP);
  lv.Set(10, 4, STAIR_DOWN);
  lv.WallCount = 56;
  lv.FloorCount = 32;
  lv.Rooms = {Room{1, 1, 4, 4, RoomPlain}, Room{7, 1, 10, 4, RoomTemple}};
  lv.Torches = {{0, 2}, {11, 3}};
  return lv;
}

inline Item weaponItem() {
  Item it;
  it.Kind = ItemWeapon;
  it.Name = "long sword";
  it.Glyph = U')';
  it.Color = "\x1b[37m";
  it.AttackBonus = 3;
  it.Enchant = 1;
  it.IsEquipped = true;
  return it;
}

// A game on depth 4 that has visited depths 1 to 6 and 10, with an equipped weapon and
// armour, a carried potion, a monster holding a stolen item, and texts that need escaping.
inline GameState sampleGame() {
  GameState g;
  g.runSeed = 0xF00DFACECAFEBEEFULL;  // far above 2^53
  g.rng = NewRand(g.runSeed ^ stream::kGameplay);
  for (Int d : {1, 2, 3, 5, 6, 10}) g.levelCache[d] = twoRoomLevel(d);
  g.levelCache[10].Seen.clear();  // a level whose memory grid was never made
  g.CurrentLevel = twoRoomLevel(4);
  Level& lv = g.CurrentLevel;
  lv.HasOrb = true;
  lv.Restocked = true;
  lv.AltarUses = {AltarUse{{3, 3}, 2}};
  Item gold;
  gold.Kind = ItemGold;
  gold.Name = "gold";
  gold.Glyph = U'$';
  gold.Amount = 17;
  lv.Items = {PlacedItem{gold, {3, 1}, 0, false}, PlacedItem{weaponItem(), {4, 4}, 120, true}};
  lv.Items[1].Item.IsEquipped = false;

  Monster m;
  m.X = 8;
  m.Y = 2;
  m.Kind = MonsterKobold;
  m.Name = "kobold";
  m.HitPoints = 5;
  m.MaxHitPoints = 7;
  m.Glyph = U'k';
  m.Color = "\x1b[33m";
  m.MoraleFraction = 0.55;
  m.Home = {8, 2};
  m.energy = 7;          // not saved
  m.lastVoiceTurn = 40;  // not saved
  m.Carrying = std::make_shared<Item>();
  m.Carrying->Kind = ItemFood;
  m.Carrying->Name = "ration";
  m.Carrying->Glyph = U'%';
  Monster cat;
  cat.X = 2;
  cat.Y = 3;
  cat.Kind = MonsterFeralCat;
  cat.Name = "feral cat";
  cat.Tame = true;
  cat.MoraleFraction = 1;  // a whole number
  lv.Monsters = {m, cat};

  g.Player.X = 2;
  g.Player.Y = 2;
  g.Player.HitPoints = 14;
  g.Player.MaxHitPoints = 20;
  g.Player.Level = 3;
  g.Player.Experience = 120;
  g.Player.BaseAC = 7;
  g.Player.BaseToHit = 1;
  g.Player.Hunger = 640;
  g.Player.regenCounter = 9;  // not saved
  g.Player.FacingDX = -1;
  g.Player.AcidHits = 2;
  g.Player.Inventory = NewInventory();
  Inventory& inv = *g.Player.Inventory;
  inv.Gold = 40;
  inv.Slots[0] = std::make_shared<Item>();
  inv.Slots[0]->Kind = ItemPotion;
  inv.Slots[0]->Effect = EffectHeal;
  inv.Slots[0]->Name = "potion of <healing> & rest";
  inv.Slots[0]->Glyph = U'!';
  inv.Slots[0]->HealAmount = 8;
  inv.Slots[2] = std::make_shared<Item>(weaponItem());
  inv.Weapon = inv.Slots[2];
  Item armor;
  armor.Kind = ItemArmor;
  armor.Name = "leather armor";
  armor.Glyph = U'[';
  armor.DefenseBonus = 2;
  armor.IsEquipped = true;
  inv.Slots[5] = std::make_shared<Item>(armor);
  inv.Armor = inv.Slots[5];

  g.Quest.Title = "The Lost Orb";
  g.Quest.ItemName = "Orb of Tirn";
  g.Quest.Intro = {"Long ago...", "Go down."};
  g.Quest.Victory = "You win!";
  g.messages = {{"Welcome.", LogNormal, 1}, {"You wait.", LogNormal, 3}, {"The kobold hits you.", LogDanger, 1}};
  g.Message = "The kobold hits you.";
  g.rngTick = 0xFFFFFFFFFFFFFFF0ULL;
  g.turns = 311;
  g.kills = 9;
  g.deepestDepth = 6;
  g.sensedOrbNear = true;
  return g;
}

}  // namespace tirn::testing_persist
