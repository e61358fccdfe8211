// Saves that were truncated, edited or corrupted: each must be refused without a crash and
// kept aside for a person to look at, never left where the next save would overwrite it.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "game/files/save_file.h"
#include "game/persist_fixture.h"

namespace tirn {
namespace {

using nlohmann::ordered_json;
using testing_persist::readFile;
using testing_persist::sampleGame;
using testing_persist::TempDir;
using testing_persist::writeFile;

// Encodes in memory, so no folder is needed. Every call starts from a new sample game, and an edit
// made to one text cannot reach another test.
std::string sampleSave() {
  GameState g = sampleGame();
  return EncodeSave(g);
}

// The sample game stands on depth 4, so its current level is cached under the key "4". The result
// is a reference into doc: edits through it change the document itself. Indexing with [] adds a
// missing key instead of failing, so a sample game at another depth would make these edits build a
// stray level.
ordered_json& current(ordered_json& doc) { return doc["LevelCache"]["4"]; }

// One way to spoil a save. The function takes its text by value, so it may change its copy freely
// while the caller's good bytes stay as they were for the next case.
struct Damage {
  const char* name;
  std::function<std::string(std::string)> apply;  // good save bytes -> damaged bytes
};

// A damage made by editing the decoded document.
Damage edit(const char* name, std::function<void(ordered_json&)> change) {
  // The change is captured by copy because the returned function runs long after this call and its
  // parameter are gone. Parsing and dumping again keeps the text valid JSON, so these cases get
  // past the parser and test the checks on the values instead.
  return {name, [change](std::string bytes) {
            ordered_json doc = ordered_json::parse(bytes);
            change(doc);
            return doc.dump();
          }};
}

// Changes the first match only. Without a match the text comes back as it was, which the test
// notices because it requires the damaged bytes to differ from the good ones.
std::string replaceOnce(std::string s, const std::string& from, const std::string& to) {
  auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Built on the first call and then kept, so the returned reference stays valid. The first entries
// spoil the text or its numbers as text; those made with edit keep the JSON sound and break one
// rule each, often just past a limit: 25 and 27 slots around the 26 a pack has, or player level 51
// where 50 is the highest. Add a new case here and the test below picks it up.
const std::vector<Damage>& damages() {
  static const std::vector<Damage> all = {
      {"truncated", [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"empty", [](std::string) { return std::string(); }},
      {"not JSON", [](std::string) { return std::string("\xff\xfe save?"); }},
      {"a list, not an object", [](std::string) { return std::string("[1,2,3]"); }},
      {"nested very deep", [](std::string) { return std::string(100000, '[') + std::string(100000, ']'); }},
      {"integer past 64 bits", [](std::string b) { return replaceOnce(b, "\"Turns\":311", "\"Turns\":99999999999999999999999"); }},
      {"huge float for an integer", [](std::string b) { return replaceOnce(b, "\"Turns\":311", "\"Turns\":1e300"); }},
      {"number past a double for an integer",
       [](std::string b) { return replaceOnce(b, "\"Turns\":311", "\"Turns\":1e400"); }},
      edit("text for an integer", [](ordered_json& d) { d["Turns"] = "many"; }),
      edit("fraction for an integer", [](ordered_json& d) { d["Kills"] = 1.5; }),
      edit("negative run seed", [](ordered_json& d) { d["RunSeed"] = -1; }),
      edit("number for a flag", [](ordered_json& d) { d["Won"] = 1; }),
      edit("null player", [](ordered_json& d) { d["Player"] = nullptr; }),
      edit("no player", [](ordered_json& d) { d.erase("Player"); }),
      edit("null inventory", [](ordered_json& d) { d["Player"]["Inventory"] = nullptr; }),
      edit("no inventory", [](ordered_json& d) { d["Player"].erase("Inventory"); }),
      edit("25 slots", [](ordered_json& d) { d["Player"]["Inventory"]["Slots"].erase(0); }),
      edit("27 slots", [](ordered_json& d) { d["Player"]["Inventory"]["Slots"].push_back(nullptr); }),
      edit("100000 slots", [](ordered_json& d) { d["Player"]["Inventory"]["Slots"] = ordered_json::array(); for (int i = 0; i < 100000; ++i) d["Player"]["Inventory"]["Slots"].push_back(nullptr); }),
      edit("slots as an object", [](ordered_json& d) { d["Player"]["Inventory"]["Slots"] = ordered_json::object(); }),
      edit("item as a number", [](ordered_json& d) { d["Player"]["Inventory"]["Slots"][3] = 7; }),
      edit("negative item count", [](ordered_json& d) { d["Player"]["Inventory"]["Slots"][0]["Count"] = -4; }),
      edit("glyph past Unicode", [](ordered_json& d) { d["Player"]["Inventory"]["Slots"][0]["Glyph"] = 0x110000; }),
      edit("player level far below 1", [](ordered_json& d) { d["Player"]["Level"] = -1000000000; }),
      edit("player level past 50", [](ordered_json& d) { d["Player"]["Level"] = 51; }),
      edit("player off the map", [](ordered_json& d) { d["Player"]["X"] = 500; }),
      edit("player at a negative row", [](ordered_json& d) { d["Player"]["Y"] = -3; }),
      edit("current depth 0", [](ordered_json& d) { d["CurrentDepth"] = 0; }),
      edit("current depth absurd", [](ordered_json& d) { d["CurrentDepth"] = 1000000000000LL; }),
      edit("depth key not a number", [](ordered_json& d) { d["LevelCache"]["deep"] = d["LevelCache"]["1"]; }),
      edit("depth key negative", [](ordered_json& d) { d["LevelCache"]["-2"] = d["LevelCache"]["1"]; }),
      edit("level as text", [](ordered_json& d) { d["LevelCache"]["2"] = "level"; }),
      edit("cache as a list", [](ordered_json& d) { d["LevelCache"] = ordered_json::array(); }),
      edit("no tiles", [](ordered_json& d) { current(d)["Tiles"] = nullptr; }),
      edit("rows of uneven length", [](ordered_json& d) { current(d)["Tiles"][2].erase(0); }),
      edit("row as a number", [](ordered_json& d) { current(d)["Tiles"][2] = 5; }),
      edit("tile code past a byte", [](ordered_json& d) { current(d)["Tiles"][0][0]["Type"] = 300; }),
      edit("negative tile code", [](ordered_json& d) { current(d)["Tiles"][0][0]["Type"] = -1; }),
      edit("10000 rows", [](ordered_json& d) {
        // The row is copied before Tiles is replaced by an empty list; a reference would point at
        // a value that no longer exists. All the rows have the same valid length, so only their
        // number is wrong.
        ordered_json row = current(d)["Tiles"][0];
        current(d)["Tiles"] = ordered_json::array();
        for (int i = 0; i < 10000; ++i) current(d)["Tiles"].push_back(row);
      }),
      edit("seen grid of another shape", [](ordered_json& d) { current(d)["Seen"][0].erase(0); }),
      edit("seen grid of numbers", [](ordered_json& d) { current(d)["Seen"][0][0] = 1; }),
      edit("monster off the map", [](ordered_json& d) { current(d)["Monsters"][0]["X"] = 12; }),
      edit("monster home off the map", [](ordered_json& d) { current(d)["Monsters"][0]["Home"]["Y"] = 99; }),
      edit("monster acting a million times a turn", [](ordered_json& d) { current(d)["Monsters"][0]["Speed"] = 12000000; }),
      edit("monster rolling a trillion dice", [](ordered_json& d) { d["LevelCache"]["1"]["Monsters"] = {current(d)["Monsters"][0]}; d["LevelCache"]["1"]["Monsters"][0]["DamageDice"] = 1000000000000LL; }),
      edit("item off the map", [](ordered_json& d) { current(d)["Items"][0]["Position"]["Y"] = 6; }),
      edit("stairs off the map", [](ordered_json& d) { current(d)["StairDown"]["X"] = -5; }),
      edit("room past the edge", [](ordered_json& d) { current(d)["Rooms"][0]["X2"] = 40; }),
      edit("inverted room", [](ordered_json& d) { current(d)["Rooms"][0]["X1"] = 4; current(d)["Rooms"][0]["X2"] = 1; }),
      edit("torch off the map", [](ordered_json& d) { current(d)["Torches"][0]["X"] = 1000000; }),
      edit("altar off the map", [](ordered_json& d) { current(d)["AltarUses"][0]["Pos"]["X"] = -9; }),
      edit("damage in a level not being played", [](ordered_json& d) { d["LevelCache"]["10"]["Tiles"][1].push_back({{"Type", 1}}); }),
  };
  return all;
}

TEST(DamagedSaves, NeverLoadAndAreMovedAside) {
  const std::string good = sampleSave();
  // Every case gets its own folder, so the listing further down shows only what this one load left
  // behind.
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.name);
    TempDir dir;
    const std::string path = dir.file("player.json");
    const std::string bytes = damage.apply(good);
    // Guards the table itself: a replacement that found nothing to replace would otherwise feed a
    // good save to the loader.
    ASSERT_NE(bytes, good);
    writeFile(path, bytes);

    LoadResult r = LoadGame(path);
    EXPECT_FALSE(r.ok());
    // NotFound is kept for a save that does not exist; a damaged one must not look like a player
    // who has no game yet.
    EXPECT_FALSE(r.NotFound);
    EXPECT_NE(r.Error.find("does not load"), std::string::npos) << r.Error;

    std::vector<std::string> names = dir.list();
    // A single name means the file was renamed rather than copied, so the save's own name is free
    // again. Its bytes must be untouched, since they are all that is left of the run.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("player.json.bad.")) << names[0];
    EXPECT_EQ(readFile(dir.file(names[0])), bytes);
    // The player hears of it, and where it went.
    EXPECT_EQ(r.PlayerNote, std::string(kSaveUnreadableText) + " (now " + names[0] + ").");
  }
}

TEST(DamagedSaves, ASecondBadFileDoesNotReplaceTheFirstAside) {
  TempDir dir;
  const std::string path = dir.file("player.json");
  writeFile(path, "{broken");
  EXPECT_FALSE(LoadGame(path).ok());
  // The first load moved the broken file away, so this writes a new file under the same name
  // instead of changing the one put aside.
  writeFile(path, "{broken again");
  EXPECT_FALSE(LoadGame(path).ok());
  std::vector<std::string> names = dir.list();
  ASSERT_EQ(names.size(), 2u);
  std::vector<std::string> contents = {readFile(dir.file(names[0])), readFile(dir.file(names[1]))};
  // Sorted because the test does not rely on which of the two aside names comes first in the
  // listing.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"{broken", "{broken again"}));
}

// The save is written over and over; each time the one before stays as the spare. A save
// cut short (a power cut, a full disk in a program that wrote in place) is put aside and
// the spare resumes the run, one save behind.
TEST(DamagedSaves, ASaveCutShortBesideAGoodSpareLoadsTheSpare) {
  TempDir dir;
  const std::string path = dir.file("player.json");
  GameState g = sampleGame();
  // Three quick saves are made with turns 311, 312 and 313. Each swap leaves the version before it
  // as the spare, so in the end the save holds 313 and the spare 312.
  ASSERT_EQ(g.Save(path, false), "");
  g.turns = 312;
  ASSERT_EQ(g.Save(path, false), "");
  g.turns = 313;
  ASSERT_EQ(g.Save(path, false), "");
  // Read before the load, to show afterwards that loading from the spare leaves its bytes alone.
  const std::string spareBytes = readFile(SpareSavePath(path));
  const std::string saved = readFile(path);
  // The first third of a JSON object lacks its closing brace, so it can never parse as a whole
  // document.
  writeFile(path, saved.substr(0, saved.size() / 3));

  LoadResult r = LoadGame(path);
  ASSERT_TRUE(r.ok()) << r.Error;
  EXPECT_TRUE(r.FromSpare);
  EXPECT_EQ(r.Game->turns, 312);
  EXPECT_EQ(r.PlayerNote, kSaveRestoredFromSpareText);
  // Error is filled even though the load succeeded, because it tells why the main save was
  // refused. Callers must therefore ask ok() and not test Error for being empty.
  EXPECT_NE(r.Error.find("does not load"), std::string::npos) << r.Error;
  std::vector<std::string> names = dir.list();
  ASSERT_EQ(names.size(), 2u);
  // The checks by index rely on name order: ".bad." sorts before ".tmp".
  EXPECT_TRUE(names[0].starts_with("player.json.bad.")) << names[0];
  EXPECT_EQ(names[1], "player.json.tmp");
  EXPECT_EQ(readFile(dir.file(names[1])), spareBytes);

  // Play goes on from the spare: the next save is a whole one under the save's name.
  r.Game->turns = 320;
  // At this point no file has the save's own name, only the spare exists, and saving must work
  // from there.
  ASSERT_EQ(r.Game->Save(path, false), "");
  LoadResult again = LoadGame(path);
  ASSERT_TRUE(again.ok()) << again.Error;
  // The next load reads the main save again, so the spare mark and the note to the player are both
  // gone.
  EXPECT_FALSE(again.FromSpare);
  EXPECT_EQ(again.Game->turns, 320);
  EXPECT_EQ(again.PlayerNote, "");
}

// Neither the save nor its spare loads: both go aside for a person to look at, and the player
// is told that the game could not be read.
TEST(DamagedSaves, NeitherTheSaveNorItsSpareLoads) {
  TempDir dir;
  const std::string path = dir.file("player.json");
  writeFile(path, "{\"Version\":1,\"Player\":");
  // An empty spare exists but holds no document, so it is a damaged file and not a missing one,
  // and it has to be put aside as well.
  writeFile(SpareSavePath(path), "");
  LoadResult r = LoadGame(path);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.FromSpare);
  // Only the start is compared, as the text may go on to say where the files went.
  EXPECT_TRUE(r.PlayerNote.starts_with(kSaveUnreadableText)) << r.PlayerNote;
  std::vector<std::string> names = dir.list();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with("player.json.bad.")) << names[0];
  // The spare keeps its own name in front of the added ending, so the two files put aside can be
  // told apart.
  EXPECT_TRUE(names[1].starts_with("player.json.tmp.bad.")) << names[1];
}

// Oddities that can be put right without guessing at the state of play must not cost the player
// the run, unlike the damages listed above.
TEST(DamagedSaves, HarmlessOddsAreNormalised) {
  ordered_json doc = ordered_json::parse(sampleSave());
  doc["Messages"][0]["Count"] = 0;
  // These come after the sample's own messages. The log keeps the last 100, so of m0 to m149 the
  // entries m50 to m149 remain and the older ones drop out.
  for (int i = 0; i < 150; ++i) doc["Messages"].push_back({{"Text", "m" + std::to_string(i)}, {"Kind", 0}, {"Count", 1}});
  current(doc)["Depth"] = 9;  // disagrees with its key
  // A null grid is read as a level with nothing seen yet, whereas a grid of the wrong shape is
  // refused.
  doc["LevelCache"]["2"]["Seen"] = nullptr;
  doc["Quest"] = nullptr;
  doc["Messages"][149]["Kind"] = nullptr;

  // Decodes the text directly, so no file is read or moved.
  LoadResult r = DecodeSave(doc.dump());
  ASSERT_TRUE(r.ok()) << r.Error;
  const GameState& g = *r.Game;
  ASSERT_EQ(g.messages.size(), 100u);
  EXPECT_EQ(g.messages.front().Text, "m50");
  EXPECT_EQ(g.messages.back().Text, "m149");
  // The line on show is taken from the newest message in the log.
  EXPECT_EQ(g.Message, "m149");
  // The level's own Depth of 9 does not win over the depth 4 it is stored under.
  EXPECT_EQ(g.CurrentDepth(), 4);
  EXPECT_TRUE(g.levelCache.at(2).Seen.empty());
  EXPECT_EQ(g.Quest.Title, "");

  // A second document is needed because the first one's opening message was trimmed from the log,
  // which left its corrected count out of sight. Here nothing is added, so message 0 is still
  // there and its count of -7 comes back as 1.
  ordered_json counts = ordered_json::parse(sampleSave());
  counts["Messages"][0]["Count"] = -7;
  LoadResult c = DecodeSave(counts.dump());
  ASSERT_TRUE(c.ok()) << c.Error;
  EXPECT_EQ(c.Game->messages[0].Count, 1);
}

}  // namespace
}  // namespace tirn
