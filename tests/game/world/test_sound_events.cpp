/*
 * Follows the way from a game message to a sound clip. A message is classified into an event
 * number, the number gives a cue name, cues wait in a bounded queue in the game state until they
 * are taken, and a sound map lists the clip files for each cue. The map parser takes CSV text and
 * a function that says whether a clip exists, so it is tested without touching the disk. The
 * built-in map and its JSON form are checked against known contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/world/game_state.h"
#include "game/world/sound_events.h"

namespace tirn {
namespace {

TEST(SoundEvents, ClassifiesMessagesByFirstMatchingRule) {
  struct Case {
    const char* message;
    const char* cue;
  };
  // Several messages contain the words of more than one rule, so the order of the rules decides.
  // "You pick up 12 gold." must give gold and not pickup, and a scroll after which nothing happens
  // must give fizzle and not scroll.
  const std::vector<Case> cases = {
      {"The goblin hits you.", "hurt"},
      {"YOU DIE...", "death"},
      {"The troll kills you.", "death"},  // death outranks the hit it also mentions
      {"You hit the rat.", "hit"},
      {"You miss the bat.", "miss"},
      {"You kill the orc!", "kill"},
      {"The wraith is slain.", "kill"},
      {"Welcome to level 3! You feel stronger.", "levelup"},
      {"You read the scroll. Nothing happens.", "fizzle"},
      {"You read the scroll of mapping.", "scroll"},
      {"That potion was poison!", "poison"},
      {"There is nothing here.", "blocked"},
      {"You can't go that way.", "blocked"},
      {"You open the door.", "dooropen"},
      {"You close the door.", "doorclose"},
      {"You pick up 12 gold.", "gold"},
      {"You scrape together 3 coins.", "gold"},
      {"You pick up a dagger.", "pickup"},
      {"You drink from the fountain.", "drink"},
      {"You quaff the potion.", "potion"},
      {"You eat the ration.", "eat"},
      {"You wield the mace.", "equip"},
      {"You don the leather armor.", "armor"},
      {"You drop the torch.", "drop"},
      {"You hurl the dagger.", "throw"},
      {"You escape the dungeon!", "victory"},
      {"The air is damp.", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // A message that matches no rule, like the last two cases, ends as an empty cue name and not
    // as an error.
    EXPECT_EQ(SoundName(classifySoundEvent(c.message)), c.cue) << c.message;
  }
}

TEST(SoundEvents, NamesOnlyKnownEventNumbers) {
  EXPECT_EQ(SoundName(1), "hit");
  EXPECT_EQ(SoundName(22), "footstep");
  EXPECT_EQ(SoundName(24), "fizzle");
  // 0 lies just below the first event number and 25 just past the last; both give an empty name.
  for (Int n : {Int{0}, Int{-1}, Int{25}, Int{1000}}) EXPECT_EQ(SoundName(n), "") << n;
}

TEST(SoundEvents, QueueKeepsTheNewest64InOrderAndTakeEmptiesIt) {
  GameState g;
  // 100 cues, c0 to c99, go into a queue that holds 64, so the 36 oldest are pushed out and c36
  // becomes the first.
  for (int i = 0; i < 100; ++i) g.queueSound("c" + std::to_string(i));
  g.queueSound("");  // no cue: nothing queued
  std::vector<std::string> names = g.TakeSoundNames();
  ASSERT_EQ(names.size(), kMaxPendingSounds);
  EXPECT_EQ(names.front(), "c36");
  EXPECT_EQ(names.back(), "c99");
  EXPECT_TRUE(g.TakeSoundNames().empty());
}

// Reports each path as present, so that the CSV text alone decides what ends up in the map.
bool anyFile(std::string_view) { return true; }
bool noWavs(std::string_view path) { return !path.ends_with(".wav"); }

TEST(SoundMapParsing, ReadsCueAndFilenameColumnsByHeaderName) {
  const std::string csv =
      "status, Cue ,category,FILENAME\n"
      "EXISTING,hit,combat,combat/a.wav\n"
      "EXISTING,  hit ,combat,\" combat/b.wav \"\n"
      "TODO,,x,x.wav\n"            // no cue
      "EXISTING,short\n"           // row too short for the filename column
      "\n"
      "EXISTING,miss,combat,\"odd, \"\"quoted\"\".wav\"\r\n";
  // Cells are trimmed, even inside quotes, so both hit rows join under one cue in file order.
  // Doubled quotes inside a quoted cell become one, and the carriage return of the last row is not
  // part of its filename.
  SoundMap map = parseSoundMap(csv, anyFile);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map["hit"], (std::vector<std::string>{"combat/a.wav", "combat/b.wav"}));
  EXPECT_EQ(map["miss"], (std::vector<std::string>{"odd, \"quoted\".wav"}));
}

TEST(SoundMapParsing, MalformedOrIncompleteInputGivesAnEmptyMap) {
  const std::vector<std::string> bad = {
      "",
      "cue,filename\n",                          // header only
      "cue,file\nhit,a.wav\n",                   // no filename column
      "cue,filename\nhit,\"a.wav\n",             // unterminated quote
      "cue,filename\nhit,a\"b.wav\n",            // bare quote
      "cue,filename\nhit,\"a.wav\"x\n",          // text after a closing quote
  };
  // A quoting error gives an empty map, not an exception or half a filename. The header must say
  // "filename"; "file" is not accepted for it.
  for (const std::string& csv : bad) EXPECT_TRUE(parseSoundMap(csv, anyFile).empty()) << csv;
}

TEST(SoundMapParsing, RowsNamingMissingClipsAreDropped) {
  SoundMap map = parseSoundMap("cue,filename\nhit,a.wav\nhit,notes.txt\n", noWavs);
  // A missing clip costs only its own row, so the cue keeps the clip that was found.
  EXPECT_EQ(map["hit"], (std::vector<std::string>{"notes.txt"}));
}

TEST(SoundMapBuiltIn, ListsThe32CuesWithTheirClips) {
  const SoundMap& map = loadSoundMap();
  ASSERT_EQ(map.size(), 32u);
  // First and last cue by name, which works because the map iterates in key order.
  EXPECT_EQ(map.begin()->first, "armor");
  EXPECT_EQ(map.rbegin()->first, "victory");
  EXPECT_EQ(map.at("footstep").size(), 8u);
  EXPECT_EQ(map.at("hit").front(), "combat/hit__sword_1.wav");
  std::size_t clips = 0;
  for (const auto& [cue, files] : map) clips += files.size();
  EXPECT_EQ(clips, 110u);
  // Proposed cues without clips stay out.
  EXPECT_EQ(map.count("relic"), 0u);
  // The same address on a second call shows that callers share one map and do not get copies.
  EXPECT_EQ(&map, &loadSoundMap());
}

TEST(SoundMapBuiltIn, ManifestIsCompactJSONInKeyOrder) {
  std::string manifest = SoundManifestJSON();
  EXPECT_TRUE(manifest.starts_with("{\"armor\":[\"items/armor__buckle_1.wav\","));
  EXPECT_LT(manifest.find("\"mon_beast\""), manifest.find("\"mon_goblin\""));
  EXPECT_EQ(manifest.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tirn
