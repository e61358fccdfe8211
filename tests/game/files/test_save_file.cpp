#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/files/json_file.h"
#include "game/levels/level_gen.h"
#include "game/files/save_file.h"
#include "game/persist_fixture.h"
#include "util/files.h"

namespace tirn {
namespace {

using testing_persist::fileMode;
using testing_persist::readFile;
using testing_persist::sampleGame;
using testing_persist::TempDir;
using testing_persist::writeFile;

std::string saveBytes(GameState& g, const TempDir& dir, const std::string& name) {
  std::string path = dir.file(name);
  EXPECT_EQ(g.Save(path), "");
  return readFile(path);
}

TEST(SaveFile, SaveLoadSaveGivesTheSameBytes) {
  TempDir dir;
  GameState g = sampleGame();
  std::string first = saveBytes(g, dir, "a.json");

  LoadResult loaded = LoadGame(dir.file("a.json"));
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  std::string second = saveBytes(*loaded.Game, dir, "b.json");
  EXPECT_EQ(first, second);

  GameState& l = *loaded.Game;
  std::vector<Int> depths;
  for (const auto& [d, lv] : l.levelCache) depths.push_back(d);
  EXPECT_EQ(depths, (std::vector<Int>{1, 2, 3, 4, 5, 6, 10}));
  EXPECT_EQ(l.CurrentDepth(), 4);
  EXPECT_EQ(l.CurrentLevel.Seen, g.CurrentLevel.Seen);
  EXPECT_TRUE(l.levelCache.at(10).Seen.empty());
  EXPECT_EQ(l.runSeed, 0xF00DFACECAFEBEEFULL);
  EXPECT_EQ(l.rngTick, 0xFFFFFFFFFFFFFFF0ULL);
  EXPECT_EQ(l.Message, "The kobold hits you.");
  EXPECT_EQ(l.Player.Inventory->Slots[0]->Name, "potion of <healing> & rest");
  EXPECT_EQ(l.CurrentLevel.Monsters[0].Color, "\x1b[33m");
  EXPECT_DOUBLE_EQ(l.CurrentLevel.Monsters[0].MoraleFraction, 0.55);
  ASSERT_TRUE(l.CurrentLevel.Monsters[0].Carrying);
  EXPECT_EQ(l.CurrentLevel.Monsters[0].Carrying->Name, "ration");
  // Fields that the file leaves out come back at their starting values.
  EXPECT_EQ(l.Player.regenCounter, 0);
  EXPECT_EQ(l.CurrentLevel.Monsters[0].energy, 0);
  EXPECT_EQ(l.CurrentLevel.Monsters[0].lastVoiceTurn, 0);
  // The gameplay stream starts afresh from the run seed.
  RandGen expected = NewRand(l.runSeed ^ stream::kGameplay);
  ASSERT_TRUE(l.rng.has_value());
  EXPECT_EQ(l.rng->Uint64(), expected.Uint64());
}

TEST(SaveFile, AGeneratedRunSurvivesSaveAndLoad) {
  TempDir dir;
  GameState g = NewGameStateWithSeed(12345);
  for (Int d = 2; d <= 15; ++d) g.levelCache[d] = GenerateLevel(kMapWidth, kMapHeight, d, g.runSeed);
  std::string first = saveBytes(g, dir, "a.json");
  LoadResult loaded = LoadGame(dir.file("a.json"));
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  EXPECT_EQ(saveBytes(*loaded.Game, dir, "b.json"), first);
  EXPECT_EQ(loaded.Game->levelCache.size(), 15u);
  EXPECT_EQ(loaded.Game->CurrentLevel.Seen, g.CurrentLevel.Seen);
  EXPECT_EQ(loaded.Game->visible, g.visible);
}

// Saves after a change to a level that is cached but not current: the text kept from the
// previous save must not be reused, and every save equals a fresh full encoding.
TEST(SaveFile, ACachedLevelChangedSinceTheLastSaveIsWrittenAnew) {
  struct Case {
    const char* name;
    std::function<void(Level&)> change;
  };
  const std::vector<Case> cases = {
      {"tile", [](Level& lv) { lv.Set(3, 3, lv.At(3, 3) == 1 ? 2 : 1); }},
      {"seen", [](Level& lv) { lv.Seen[5][7] = !lv.Seen[5][7]; }},
      {"seen at a row's end", [](Level& lv) { lv.Seen[9][kMapWidth - 1] = !lv.Seen[9][kMapWidth - 1]; }},
      {"last tile", [](Level& lv) { lv.Set(kMapWidth - 1, kMapHeight - 1, lv.At(kMapWidth - 1, kMapHeight - 1) + 1); }},
      {"monster moved", [](Level& lv) { lv.Monsters.at(0).X += 1; }},
      {"monster removed", [](Level& lv) { lv.Monsters.pop_back(); }},
      {"carried item changed in place", [](Level& lv) { lv.Monsters.at(0).Carrying->Enchant += 1; }},
      {"item placed", [](Level& lv) { lv.Items.push_back(PlacedItem{Item{.Name = "rock"}, {2, 2}, 0, false}); }},
      {"altar used", [](Level& lv) { lv.AltarUses.push_back(AltarUse{{4, 4}, 2}); }},
      {"restocked", [](Level& lv) { lv.Restocked = !lv.Restocked; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameState g = NewGameStateWithSeed(777);
    for (Int d = 2; d <= 5; ++d) g.levelCache[d] = GenerateLevel(kMapWidth, kMapHeight, d, g.runSeed);
    Level& other = g.levelCache.at(3);
    other.Seen.assign(kMapHeight, std::vector<bool>(kMapWidth, false));  // as if visited
    if (other.Monsters.empty()) other.Monsters.push_back(Monster{.X = 1, .Y = 1, .Name = "rat"});
    other.Monsters.at(0).Carrying = std::make_shared<Item>(Item{.Name = "ration"});
    std::string before = EncodeSave(g);
    ASSERT_EQ(before, EncodeSave(g));  // unchanged: the kept text is the same text

    c.change(g.levelCache.at(3));
    std::string after = EncodeSave(g);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, EncodeSave(g, /*reuse=*/false));
    LoadResult loaded = DecodeSave(after);
    ASSERT_TRUE(loaded.ok()) << loaded.Error;
    EXPECT_EQ(EncodeSave(*loaded.Game, false), after);
  }
}

// Play moves the player between levels: each save through the kept texts equals the full
// encoder's bytes for the same state.
TEST(SaveFile, ReusedLevelTextsGiveTheFullEncodersBytesThroughPlay) {
  GameState g = NewGameStateWithSeed(4242);
  int saves = 0;
  for (int step = 0; step < 400 && !g.IsGameOver(); ++step) {
    g.Player.HitPoints = g.Player.MaxHitPoints;  // a long walk, not a short fight
    switch (step % 60) {
      case 10:
      case 25:
        g.Player.X = g.CurrentLevel.StairDown.X;
        g.Player.Y = g.CurrentLevel.StairDown.Y;
        g.Descend();
        break;
      case 45:
        g.Player.X = g.CurrentLevel.StairUp.X;
        g.Player.Y = g.CurrentLevel.StairUp.Y;
        g.Ascend();
        break;
      default: g.MovePlayer(step % 3 - 1, (step / 3) % 3 - 1);
    }
    if (step % 7 == 0) {
      std::string kept = EncodeSave(g);
      ASSERT_EQ(kept, EncodeSave(g, /*reuse=*/false)) << "step " << step;
      ++saves;
    }
  }
  EXPECT_GE(saves, 20);
  EXPECT_GE(g.levelCache.size(), 3u);
}

TEST(SaveFile, SavingStoresTheCurrentLevelInTheGamesOwnCache) {
  TempDir dir;
  GameState g = sampleGame();
  ASSERT_EQ(g.levelCache.count(4), 0u);
  saveBytes(g, dir, "a.json");
  ASSERT_EQ(g.levelCache.count(4), 1u);
  EXPECT_EQ(g.levelCache.at(4).Monsters.size(), 2u);
}

TEST(SaveFile, EquippedItemsAreTheVeryItemsInTheirSlots) {
  TempDir dir;
  GameState g = sampleGame();
  saveBytes(g, dir, "a.json");
  LoadResult loaded = LoadGame(dir.file("a.json"));
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  Inventory& inv = *loaded.Game->Player.Inventory;
  ASSERT_TRUE(inv.Weapon);
  ASSERT_TRUE(inv.Armor);
  EXPECT_EQ(inv.Weapon.get(), inv.Slots[2].get());
  EXPECT_EQ(inv.Armor.get(), inv.Slots[5].get());
  inv.Weapon->Enchant += 1;
  EXPECT_EQ(inv.Slots[2]->Enchant, 2);
}

TEST(SaveFile, EquipmentIsTakenFromTheSlotsNotFromTheCopies) {
  // A file whose Weapon copy names an item that no slot holds as equipped: the loaded game
  // wields nothing rather than an item outside the pack.
  TempDir dir;
  GameState g = sampleGame();
  g.Player.Inventory->Slots[2]->IsEquipped = false;
  saveBytes(g, dir, "a.json");
  LoadResult loaded = LoadGame(dir.file("a.json"));
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  EXPECT_EQ(loaded.Game->Player.Inventory->Weapon, nullptr);
  EXPECT_EQ(loaded.Game->Player.Inventory->Armor.get(), loaded.Game->Player.Inventory->Slots[5].get());
}

TEST(SaveFile, WritesTheFixedFormat) {
  TempDir dir;
  GameState g = sampleGame();
  std::string bytes = saveBytes(g, dir, "a.json");
  EXPECT_TRUE(bytes.starts_with("{\"Version\":1,\"RunSeed\":17297757509875842799,\"CurrentDepth\":4,"
                                "\"Player\":{\"X\":2,\"Y\":2,\"HitPoints\":14,"));
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_NE(bytes.find("potion of \\u003chealing\\u003e \\u0026 rest"), std::string::npos);
  EXPECT_NE(bytes.find("\"Color\":\"\\u001b[33m\""), std::string::npos);
  EXPECT_NE(bytes.find("\"MoraleFraction\":1,"), std::string::npos);
  EXPECT_NE(bytes.find("\"MoraleFraction\":0.55,"), std::string::npos);
  EXPECT_NE(bytes.find("\"Tiles\":[[{\"Type\":1},"), std::string::npos);
  EXPECT_EQ(bytes.find("regen"), std::string::npos);
  EXPECT_EQ(bytes.find("nergy"), std::string::npos);
  EXPECT_TRUE(bytes.ends_with(",\"Won\":false,\"SensedOrb\":true}"));

  // Depth keys in byte order of their text: "10" sorts between "1" and "2".
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(bytes);
  std::vector<std::string> keys;
  for (auto it = doc["LevelCache"].begin(); it != doc["LevelCache"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "10", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(doc["Player"]["Inventory"]["Slots"].size(), 26u);
  EXPECT_EQ(doc["Player"]["Inventory"]["Weapon"]["Name"], "long sword");

  EXPECT_EQ(fileMode(dir.file("a.json")), 0600u);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.json"}));  // no temporary file left
}

TEST(SaveFile, TextIsExactlyWhatTheGeneralEncoderWrites) {
  GameState g = sampleGame();
  g.Quest.Title = std::string("bell\x07 tab\t quote\" back\\ snow\u2603 e\u00e9 bad\xff\xc3 end");
  g.Quest.Intro = {"<b>", "", "\x1b[0m"};
  g.CurrentLevel.Monsters[0].MoraleFraction = 0.1 + 0.2;
  std::string bytes = EncodeSave(g);
  EXPECT_EQ(bytes, dumpJSON(nlohmann::ordered_json::parse(bytes)));
  EXPECT_NE(bytes.find("bell\\u0007 tab\\t quote\\\" back\\\\ snow\u2603 e\u00e9 bad\xef\xbf\xbd\xef\xbf\xbd end"),
            std::string::npos);
  LoadResult r = DecodeSave(bytes);
  ASSERT_TRUE(r.ok()) << r.Error;
  EXPECT_EQ(r.Game->CurrentLevel.Monsters[0].MoraleFraction, 0.1 + 0.2);
}

TEST(SaveFile, QuickAndDurableSavesWriteTheSameBytes) {
  TempDir dir;
  GameState g = sampleGame();
  ASSERT_EQ(g.Save(dir.file("quick.json"), false), "");
  ASSERT_EQ(g.Save(dir.file("durable.json"), true), "");
  EXPECT_EQ(readFile(dir.file("quick.json")), readFile(dir.file("durable.json")));
}

// Saves between level changes rewrite a spare copy and swap it in: whatever the order of
// quick and flushed saves and whatever their sizes, the save holds exactly the last state,
// and deleting the save takes the spare (an earlier state of the run) with it.
TEST(SaveFile, QuickSavesRewriteASpareAndAlwaysLeaveTheLastState) {
  TempDir dir;
  GameState g = sampleGame();
  const std::string path = dir.file("a.json");
  // A long message makes a save longer than the one before it; dropping it, shorter.
  const std::string longText(5000, 'm');
  struct Step {
    bool durable;
    bool longMessage;
  };
  // A quick save overwrites the version before the last: long, short, short shrinks it.
  const Step steps[] = {{false, true},  {false, false}, {false, false}, {false, true}, {false, true},
                        {true, false},  {false, true},  {false, false}, {false, false}};
  Int turn = 0;
  for (const Step& step : steps) {
    g.turns = ++turn;
    g.messages.clear();
    if (step.longMessage) g.messages.push_back(LogEntry{longText, {}, 1});
    ASSERT_EQ(g.Save(path, step.durable), "") << turn;
    const std::string expected = EncodeSave(g);
    EXPECT_EQ(readFile(path), expected) << "after save " << turn;
    LoadResult loaded = LoadGame(path);
    ASSERT_TRUE(loaded.ok()) << loaded.Error;
    EXPECT_EQ(loaded.Game->Turns(), turn);
  }
  EXPECT_TRUE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(DeleteSave(path), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(DeleteSave(path), "");  // nothing left to delete is not an error
}

TEST(SaveFile, AFailedSaveReportsTheErrorAndKeepsTheOldFile) {
  TempDir dir;
  GameState g = sampleGame();
  std::string path = dir.file("a.json");
  saveBytes(g, dir, "a.json");
  std::string before = readFile(path);
  // A folder where the fresh file should go makes the write fail.
  std::filesystem::create_directory(FreshFilePath(path));
  g.turns = 999;
  EXPECT_NE(g.Save(path), "");
  EXPECT_EQ(readFile(path), before);
  EXPECT_NE(g.Save(dir.file("no/such/folder/a.json")), "");
}

TEST(SaveFile, LoadingIsLenientAboutKeys) {
  TempDir dir;
  GameState g = sampleGame();
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(saveBytes(g, dir, "a.json"));
  // Lower-case keys, an unknown key, and a missing one.
  nlohmann::ordered_json changed;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    std::string key = it.key();
    if (key == "Kills") continue;
    if (key == "Version" || key == "Turns") std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    changed[key] = it.value();
  }
  changed["FutureFeature"] = {{"x", 1}};
  writeFile(dir.file("b.json"), changed.dump());
  LoadResult loaded = LoadGame(dir.file("b.json"));
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  EXPECT_EQ(loaded.Game->turns, 311);
  EXPECT_EQ(loaded.Game->kills, 0);
}

TEST(SaveFile, SeededMarkAndKillsByMonsterSurviveAndAreWrittenOnlyWhenSet) {
  TempDir dir;
  GameState plain = sampleGame();
  const std::string plainBytes = saveBytes(plain, dir, "plain.json");
  EXPECT_EQ(plainBytes.find("Seeded"), std::string::npos);
  EXPECT_EQ(plainBytes.find("KillsByMonster"), std::string::npos);
  LoadResult old = LoadGame(dir.file("plain.json"));
  ASSERT_TRUE(old.ok()) << old.Error;
  EXPECT_FALSE(old.Game->seeded);
  EXPECT_TRUE(old.Game->killsByMonster.empty());

  GameState g = sampleGame();
  g.seeded = true;
  g.killsByMonster = {{"giant rat", 3}, {"cave \"orc\"", 1}};
  saveBytes(g, dir, "b.json");
  LoadResult loaded = LoadGame(dir.file("b.json"));
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  EXPECT_TRUE(loaded.Game->seeded);
  EXPECT_EQ(loaded.Game->killsByMonster, g.killsByMonster);
}

// A key written twice counts once with its last value; without an exact match the smallest
// spelling in byte order is read. Texts the fast reader refuses but JSON allows (a byte order
// mark, an escaped surrogate pair) load through the general parser alike.
TEST(SaveFile, RepeatedKeysAndUnusualTextsReadLikeAMapOfTheDocument) {
  TempDir dir;
  GameState g = sampleGame();
  const std::string bytes = saveBytes(g, dir, "a.json");
  ASSERT_NE(bytes.find("\"Turns\":311"), std::string::npos);
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string s = bytes;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    Int turns;
  };
  const Case cases[] = {
      {"last of two", edited("\"Turns\":311", "\"Turns\":5,\"Turns\":7"), 7},
      {"exact before folded", edited("\"Turns\":311", "\"turns\":5,\"Turns\":8,\"TURNS\":6"), 8},
      {"smallest spelling", edited("\"Turns\":311", "\"turns\":5,\"TURNS\":6"), 6},
      {"byte order mark", "\xEF\xBB\xBF" + bytes, 311},
      {"surrogate pair", edited("\"Turns\":311", "\"Note\":\"\\ud83d\\ude00\",\"Turns\":311"), 311},
  };
  for (const Case& c : cases) {
    LoadResult r = DecodeSave(c.text);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.Error;
    EXPECT_EQ(r.Game->turns, c.turns) << c.name;
    EXPECT_EQ(r.Game->CurrentLevel.Tiles, g.CurrentLevel.Tiles) << c.name;
  }
}

TEST(SaveFile, AMissingCurrentLevelIsGeneratedFromTheRunSeed) {
  TempDir dir;
  GameState g = sampleGame();
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(saveBytes(g, dir, "a.json"));
  doc["LevelCache"].erase("4");
  doc["CurrentDepth"] = 3;  // depth 3 is cached
  writeFile(dir.file("cached.json"), doc.dump());
  doc["CurrentDepth"] = 7;  // depth 7 is not
  doc["Player"]["X"] = 0;   // every generated map has a cell (0, 0)
  doc["Player"]["Y"] = 0;
  writeFile(dir.file("fresh.json"), doc.dump());

  LoadResult cached = LoadGame(dir.file("cached.json"));
  ASSERT_TRUE(cached.ok()) << cached.Error;
  EXPECT_EQ(cached.Game->CurrentLevel.Tiles, g.levelCache.at(3).Tiles);

  LoadResult fresh = LoadGame(dir.file("fresh.json"));
  ASSERT_TRUE(fresh.ok()) << fresh.Error;
  EXPECT_EQ(fresh.Game->CurrentDepth(), 7);
  EXPECT_EQ(fresh.Game->CurrentLevel.Height(), kMapHeight);
  EXPECT_EQ(fresh.Game->CurrentLevel.Width(), kMapWidth);
  ASSERT_EQ(fresh.Game->levelCache.count(7), 1u);
  EXPECT_EQ(fresh.Game->levelCache.at(7).Tiles, fresh.Game->CurrentLevel.Tiles);
}

TEST(SaveFile, AMissingFileIsNotFoundAndNothingIsMoved) {
  TempDir dir;
  LoadResult r = LoadGame(dir.file("none.json"));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.NotFound);
  EXPECT_TRUE(dir.list().empty());
}

// A removed save reaches the disk (its folder is flushed); a missing one needs no flush.
TEST(SaveFile, DeletingASaveIsFlushedAndAMissingOneSucceeds) {
  TempDir dir;
  std::uint64_t before = SyncedFileWrites();
  EXPECT_EQ(DeleteSave(dir.file("none.json")), "");
  EXPECT_EQ(SyncedFileWrites(), before);
  writeFile(dir.file("a.json"), "{}");
  EXPECT_EQ(DeleteSave(dir.file("a.json")), "");
  EXPECT_EQ(SyncedFileWrites(), before + 1);
  EXPECT_TRUE(dir.list().empty());
  // A name that cannot be removed (a folder) is an error, not a silent success.
  std::filesystem::create_directory(dir.file("b.json"));
  EXPECT_NE(DeleteSave(dir.file("b.json")), "");
}

TEST(SaveFile, DefaultPathIsInTheHomeDirectory) {
  std::string path = DefaultSavePath();
  EXPECT_TRUE(path.ends_with("/.tirn-save.json") || path == ".tirn-save.json") << path;
}

}  // namespace
}  // namespace tirn
