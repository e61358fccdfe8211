/*
 * Builds game states by hand, by seed or from a small text map, turns them into the JSON frame
 * text and checks what that text holds. Most tests change one part of a state, call frameOf and
 * compare the parsed members; where exact bytes matter they search the raw text. One rule runs
 * through the tests: a cell in view has sight value 2, a remembered one 1, an unknown one 0, and
 * what a frame may tell depends on that value. Making a frame also empties the game's sound queue,
 * so two frames of one state can differ. The last test covers the score list read from a file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/files/save_file.h"
#include "game/files/scoreboard.h"
#include "play/web_frame.h"
#include "play/play_fixture.h"

namespace tirn::play_test {
namespace {

using nlohmann::ordered_json;

// The glyph follows the kind: armor gets '[', anything else passed here gets ')'. The three
// numbers feed the expected armor class and the "if equipped" note in kSmallFrame.
ItemRef gear(const std::string& name, ItemKind kind, Int attack, Int defense, Int enchant) {
  auto it = itemNamed(name, kind, kind == ItemArmor ? U'[' : U')');
  it->AttackBonus = attack;
  it->DefenseBonus = defense;
  it->Enchant = enchant;
  return it;
}

// A three-by-two level, built field by field so that nothing (sight included) depends on
// the rules: the player stands on the altar at (2,0) with a pack, a rat in view flees at
// (1,1); the stairs down at (2,1) have never been seen. Of the two torches, (0,0) is
// remembered and (2,0) in view.
GameState smallGame() {
  GameState g;
  Level& lv = g.CurrentLevel;
  lv.Depth = 7;
  lv.Name = "Rats & <Bats>";
  // Rows come first, so a cell is Tiles[y][x], while positions are written {x, y}. The stairs at
  // Tiles[1][2] are position {2, 1} and go out as -1, since that cell is neither seen nor in view.
  lv.Tiles = {{Tile{WALL}, Tile{FLOOR}, Tile{ALTAR}}, {Tile{DOOR_OPEN}, Tile{LAVA}, Tile{STAIR_DOWN}}};
  lv.Start = {1, 0};
  lv.StairDown = {2, 1};
  lv.Torches = {{0, 0}, {2, 0}};
  // Seen and visible disagree on purpose. (2,0) is in view though not marked seen and must give 2;
  // (0,0) is seen but out of view and gives 1; (2,1) is in neither grid and gives 0. Together they
  // make the expected sight grid [[1,2,2],[1,2,0]].
  lv.Seen = {{true, true, false}, {true, false, false}};
  g.visible = {{false, true, true}, {false, true, false}};

  Monster rat;
  rat.X = 1;
  rat.Y = 1;
  rat.Name = "rat";
  rat.Glyph = U'r';
  rat.Color = "\x1b[33m";
  rat.HitPoints = 3;
  rat.MaxHitPoints = 4;
  rat.Fleeing = true;
  lv.Monsters.push_back(rat);

  Item gold;
  gold.Kind = ItemGold;
  gold.Name = "gold";
  gold.Glyph = U'$';
  gold.Amount = 5;
  // After the item and its position come the price and the shop flag. The gold lies on the
  // player's cell, so it is also the one entry under "ground"; the ration at (0,1) appears among
  // the entities alone.
  lv.Items.push_back({gold, {2, 0}, 0, false});
  lv.Items.push_back({*itemNamed("Ration", ItemFood, U'%'), {0, 1}, 12, true});

  Player& p = g.Player;
  p.X = 2;
  p.Y = 0;
  p.HitPoints = 7;
  p.MaxHitPoints = 12;
  p.Level = 3;
  p.Experience = 1234;
  // With the Leather's defense of 2 this gives the "ac" of 4 expected in the frame: 6 - 2.
  p.BaseAC = 6;
  p.Hunger = 650;
  p.FacingDX = 1;
  p.Inventory = NewInventory();
  Inventory& inv = *p.Inventory;
  inv.Gold = 42;
  // Slot order differs from the order of the pack list on purpose: the frame groups by kind, so
  // the Dagger in slot 2 is letter a and the Leather in slot 4 comes before the potion in slot 1.
  // The Mace's attack of 3 equals the Dagger's 2 plus its enchant of 1, which fits the expected
  // note "+0 if equipped".
  inv.Slots[0] = gear("Mace", ItemWeapon, 3, 0, 0);
  inv.Slots[1] = itemNamed("Healing potion", ItemPotion);
  inv.Slots[2] = gear("Dagger", ItemWeapon, 2, 0, 1);
  inv.Slots[3] = itemNamed("rat corpse", ItemFood, U'%');
  // The flag puts this item on the "corpses" list as well as in the pack list.
  inv.Slots[3]->IsCorpse = true;
  inv.Slots[4] = gear("Leather", ItemArmor, 0, 2, 0);
  // Weapon and Armor are taken from slots 2 and 4, so these two lines must come after the slots
  // are filled; before that they would pick up empty references.
  inv.Weapon = inv.Slots[2];
  inv.Armor = inv.Slots[4];

  g.Quest.Title = "The Orb";
  g.Quest.ItemName = "the Orb";
  g.Quest.Intro = {"Go & get it."};
  g.OccupationLine = "You are a cook.";
  g.Occupation.Name = "Cook";
  g.turns = Int{1} << 33;  // past 32 bits
  g.kills = 2;
  g.deepestDepth = 9;
  // With the message added next there are six, one more than the frame sends: "one" must drop out
  // and the list start at "two".
  for (const char* m : {"one", "two", "three", "four", "five"}) g.messages.push_back({m});
  // The count of 3 comes out as the suffix " (x3)" on the message text.
  g.messages.push_back({"The rat bites!", LogDanger, 3});
  // The two glyphs are the projectile's, '*', and the item's, ')'. The frame prefers the second,
  // so changing their order here would change the expected "throw" member.
  g.lastThrow = ThrowPath{{{2, 0}, {1, 0}}, U'*', U')', "Dagger"};
  // An attack is written as from, to and whether it hit: here the rat's cell, then the player's.
  // Both ends are in view, which the frame requires before it sends a blow.
  g.lastAttacks = {{{1, 1}, {2, 0}, true}};
  g.lastFire = {{{1, 0}, 2}};
  g.pendingSounds = {"footstep", "hit"};
  return g;
}

// The frame of the small game, member by member in the order they must appear.
const std::vector<std::pair<std::string, std::string>> kSmallFrame = {
    {"type", R"("frame")"},
    {"version", "1"},
    {"frameNumber", "4"},
    {"level",
     R"({"depth":7,"name":"Rats \u0026 \u003cBats\u003e","width":3,"height":2,"tiles":[[1,0,9],[14,5,-1]],)"
     R"("start":{"x":1,"y":0},"stairUp":{"x":-1,"y":-1},"stairDown":{"x":-1,"y":-1},"hasOrb":false,)"
     R"("isCave":true,"torches":[{"x":0,"y":0},{"x":2,"y":0}]})"},
    {"player",
     R"({"x":2,"y":0,"hp":7,"maxHp":12,"level":3,"experience":1234,"hasOrb":false,"armed":true,)"
     R"("armored":true,"weapon":"Dagger","armor":"Leather","facingDx":1,"facingDy":0})"},
    {"entities",
     R"({"monsters":[{"x":1,"y":1,"name":"rat","glyph":"r","color":"\u001b[33m","hp":3,"maxHp":4,)"
     R"("fleeing":true,"tame":false}],"items":[{"x":2,"y":0,"name":"gold","glyph":"$","shop":false,"price":0},)"
     R"({"x":0,"y":1,"name":"Ration","glyph":"%","shop":true,"price":12}]})"},
    {"visibility", R"({"fov":[[1,2,2],[1,2,0]]})"},
    {"hud",
     R"({"turn":8589934592,"depth":7,"levelName":"Rats \u0026 \u003cBats\u003e","gold":42,"ac":4,)"
     R"("hunger":"Fed","playerLevel":3,"xp":1234,"weapon":"Dagger +1","armor":"Leather","occupation":"Cook",)"
     R"("kills":2,"score":21482,"deepestDepth":9})"},
    {"inventory",
     R"([{"letter":"a","name":"Dagger +1","kind":"Weapons","equipped":true,"note":""},)"
     R"({"letter":"b","name":"Mace","kind":"Weapons","equipped":false,"note":"+0 if equipped"},)"
     R"({"letter":"c","name":"Leather","kind":"Armor","equipped":true,"note":""},)"
     R"({"letter":"d","name":"Healing potion","kind":"Potions","equipped":false,"note":""},)"
     R"({"letter":"e","name":"rat corpse","kind":"Food","equipped":false,"note":""}])"},
    {"ground", R"([{"letter":"a","name":"5 gold","corpse":false}])"},
    {"onAltar", "true"},
    {"corpses", R"([{"letter":"a","name":"rat corpse","corpse":true}])"},
    {"quest",
     R"({"title":"The Orb","itemName":"the Orb","intro":["Go \u0026 get it."],)"
     R"("occupationLine":"You are a cook."})"},
    {"throw", R"j({"glyph":")","name":"Dagger","path":[{"x":2,"y":0},{"x":1,"y":0}]})j"},
    {"attacks", R"([{"from":{"x":1,"y":1},"to":{"x":2,"y":0},"hit":true}])"},
    {"fire", R"([{"at":{"x":1,"y":0},"radius":2}])"},
    {"messages", R"j(["two","three","four","five","The rat bites! (x3)"])j"},
    {"sounds", R"(["footstep","hit"])"},
    {"state", R"({"gameOver":false,"victory":false,"deathCause":""})"},
};

// Works as an order check because ordered_json keeps members as they were parsed; plain json would
// sort them by name and hide a wrong order.
std::vector<std::string> keysOf(const ordered_json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Takes the game by plain reference because making a frame empties pendingSounds. Text that isn't
// valid JSON makes parse throw, which fails the calling test.
ordered_json frameOf(GameState& g, Int n = 0) { return ordered_json::parse(WebFrameJSON(g, n)); }

// Compares twice: first each parsed member, so that a failure names the key that differs, then the
// whole text byte for byte.
TEST(WebFrame, SmallGameFrameMatchesMemberByMember) {
  GameState g = smallGame();
  std::string text = WebFrameJSON(g, 4);

  std::string expected = "{";
  for (const auto& [key, json] : kSmallFrame) {
    // The text starts as "{", length 1, so a greater length means a member is already there and
    // needs a comma after it.
    if (expected.size() > 1) expected += ',';
    expected += '"' + key + "\":" + json;
  }
  expected += '}';

  ordered_json got = ordered_json::parse(text);
  std::vector<std::string> order;
  for (const auto& [key, json] : kSmallFrame) {
    order.push_back(key);
    // got isn't const, so indexing a missing key adds it with a null value at the end. The
    // comparison here then fails with that key's name.
    EXPECT_EQ(got[key], ordered_json::parse(json)) << key;
  }
  EXPECT_EQ(keysOf(got), order);
  // The exact bytes: compact, with <, > and & and the escape character escaped.
  EXPECT_EQ(text, expected);
}

TEST(WebFrame, FrameTakesTheSoundQueueAndChangesNothingElse) {
  GameState g = smallGame();
  ordered_json first = frameOf(g, 1);
  EXPECT_TRUE(g.pendingSounds.empty());
  // The throw and the attacks stay in the state, unlike the sounds, so a second frame made before
  // the next action repeats them.
  EXPECT_FALSE(g.lastThrow.Tiles.empty());
  EXPECT_EQ(g.lastAttacks.size(), 1u);

  ordered_json second = frameOf(g, 2);
  EXPECT_FALSE(second.contains("sounds"));
  EXPECT_EQ(second["frameNumber"], 2);
  // Without new sounds the two frames differ only in their number.
  first.erase("sounds");
  // Assigning to an existing key keeps its place among the members, which matters because
  // ordered_json objects compare equal only with their members in the same order.
  first["frameNumber"] = 2;
  EXPECT_EQ(first, second);
}

TEST(WebFrame, NewGameAtTurnZeroHasNoOneActionMembers) {
  GameState g = NewGameStateWithSeed(99);
  // Empties the queue first, so that a sound queued while the game was set up cannot put a
  // "sounds" member in the frame.
  g.TakeSoundNames();
  ordered_json f = frameOf(g);
  for (const char* absent : {"throw", "attacks", "fire", "score", "sounds"}) {
    EXPECT_FALSE(f.contains(absent)) << absent;
  }
  EXPECT_EQ(f["quest"]["intro"].size(), g.Quest.Intro.size());
  // Without this the size comparison above would also pass with no intro at all, 0 against 0.
  EXPECT_FALSE(g.Quest.Intro.empty());
  EXPECT_EQ(f["state"]["gameOver"], false);
  EXPECT_EQ(f["level"]["width"], kMapWidth);
  EXPECT_EQ(f["level"]["height"], kMapHeight);
  EXPECT_EQ(f["visibility"]["fov"].size(), static_cast<std::size_t>(kMapHeight));
  EXPECT_EQ(f["visibility"]["fov"][g.Player.Y][g.Player.X], 2);  // the hero's own cell is in view
}

TEST(WebFrame, EmptyListsAndNulls) {
  GameState g = smallGame();
  g.CurrentLevel.Monsters.clear();
  g.CurrentLevel.Items.clear();
  g.Quest.Intro.clear();
  g.messages.clear();
  // With no pack at all the frame must still be made: gold reads 0, the weapon and armor names are
  // empty and the pack and corpse lists are [].
  g.Player.Inventory.reset();
  g.lastThrow = {};
  g.lastAttacks.clear();
  g.lastFire.clear();
  std::string text = WebFrameJSON(g, 0);
  // Empty lists go out in two forms: most as [], but the quest intro as null, and so do the
  // torches below. Searching the raw text also checks that no spaces slip in between members.
  for (const char* part : {R"("monsters":[],"items":[])", R"("inventory":[],"ground":[])", R"("corpses":[])",
                           R"("intro":null)", R"("messages":[])", R"("gold":0)", R"("weapon":"","armor":"")"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }

  struct Case {
    std::vector<Position> torches;
    std::string json;
  };
  // (0,0) is seen, (2,1) is not: a torch never seen is not told apart from no torch.
  const Case cases[] = {
      {{}, R"("torches":null)"},
      {{{2, 1}}, R"("torches":null)"},
      {{{2, 1}, {0, 0}, {9, 9}}, R"("torches":[{"x":0,"y":0}])"},
  };
  for (const Case& c : cases) {
    // The cases share one game and replace just the torches. In the last one (2,1) is unknown and
    // (9,9) lies off the three-by-two grid, so (0,0) alone is left.
    g.CurrentLevel.Torches = c.torches;
    text = WebFrameJSON(g, 0);
    EXPECT_NE(text.find(c.json), std::string::npos) << c.json;
  }
}

TEST(WebFrame, HungerLabels) {
  // The values sit on both sides of each limit: 0 or less is Fainting, 1 to 99 Starving, 100 to
  // 299 Hungry, 300 to 799 Fed, and 800 is already Satiated.
  const std::pair<Int, const char*> cases[] = {{-5, "Fainting"}, {0, "Fainting"},  {1, "Starving"},
                                               {99, "Starving"}, {100, "Hungry"},  {299, "Hungry"},
                                               {300, "Fed"},     {799, "Fed"},     {800, "Satiated"}};
  GameState g = smallGame();
  for (const auto& [hunger, label] : cases) {
    g.Player.Hunger = hunger;
    EXPECT_EQ(frameOf(g)["hud"]["hunger"], label) << hunger;
  }
}

TEST(WebFrame, AcidCountFollowsTheWeaponNameEvenWithoutAWeapon) {
  GameState g = smallGame();
  g.Player.AcidHits = 2;
  EXPECT_EQ(frameOf(g)["hud"]["weapon"], "Dagger +1  [acid 2]");
  // Unequips the Dagger but leaves it in slot 2. The HUD then has an empty name followed by the
  // acid suffix with its two leading spaces, while the player's own "weapon" member never carries
  // the suffix.
  g.Player.Inventory->Weapon.reset();
  ordered_json f = frameOf(g);
  EXPECT_EQ(f["hud"]["weapon"], "  [acid 2]");
  EXPECT_EQ(f["player"]["armed"], false);
  EXPECT_EQ(f["player"]["weapon"], "");
}

TEST(WebFrame, GroundAndPackListsStopAtZ) {
  GameState g = smallGame();
  // With the gold already there, 31 items lie on the player's cell, five more than there are
  // letters. The gold was added to the level first, so it keeps letter a.
  for (int i = 0; i < 30; ++i) g.CurrentLevel.Items.push_back({*itemNamed("pebble", ItemCurio), {2, 0}});
  // Fills the empty slots and leaves the five used ones as they are.
  for (Int s = 0; s < Inventory::kSlots; ++s) {
    if (!g.Player.Inventory->Slots[s]) g.Player.Inventory->Slots[s] = itemNamed("stone", ItemCurio);
  }
  ordered_json f = frameOf(g);
  // Stops the test on a wrong size, because indexing past the end of a non-const array would
  // quietly add null entries.
  ASSERT_EQ(f["ground"].size(), 26u);
  EXPECT_EQ(f["ground"][0]["name"], "5 gold");
  EXPECT_EQ(f["ground"][25]["letter"], "z");
  ASSERT_EQ(f["inventory"].size(), 26u);
  EXPECT_EQ(f["inventory"][25]["letter"], "z");
}

TEST(WebFrame, CorpsesComeInSlotOrderWhereverThePlayerStands) {
  GameState g = smallGame();
  g.Player.X = 0;
  g.Player.Y = 1;
  auto bat = itemNamed("bat corpse", ItemFood, U'%');
  bat->IsCorpse = true;
  // Replaces the Mace, so slots 0 and 3 now hold the two corpses and the list must follow that
  // order. The player has left the altar by now: onAltar is false, yet the corpses are still sent.
  g.Player.Inventory->Slots[0] = bat;  // listed last in the pack, first here
  ordered_json f = frameOf(g);
  EXPECT_EQ(f["onAltar"], false);
  ASSERT_EQ(f["corpses"].size(), 2u);
  EXPECT_EQ(f["corpses"][0], ordered_json::parse(R"({"letter":"a","name":"bat corpse","corpse":true})"));
  EXPECT_EQ(f["corpses"][1]["name"], "rat corpse");
}

TEST(WebFrame, PlayerOffTheGridOrRaggedRows) {
  GameState g = smallGame();
  // Column 5 is outside a grid three cells wide; the altar lookup must answer false and not read
  // past the row.
  g.Player.X = 5;
  EXPECT_EQ(frameOf(g)["onAltar"], false);

  // A short second row keeps its own length in tiles; the sight grid keeps the first
  // row's width and reads missing cells as unseen, so their tiles go out unknown.
  g.CurrentLevel.Tiles[1].resize(1);
  // Sight now covers (0,0) alone and nothing is remembered. The first row therefore gives tiles 1,
  // -1, -1 and sight 2, 0, 0; the second gives one tile, -1, but three sight values of 0.
  g.visible = {{true}};
  g.CurrentLevel.Seen = {};
  ordered_json f = frameOf(g);
  EXPECT_EQ(f["level"]["tiles"], ordered_json::parse("[[1,-1,-1],[-1]]"));
  EXPECT_EQ(f["visibility"]["fov"], ordered_json::parse("[[2,0,0],[0,0,0]]"));

  // The width is taken from the first row, so with no rows it is 0 and the sight grid is an empty
  // list.
  g.CurrentLevel.Tiles.clear();
  f = frameOf(g);
  EXPECT_EQ(f["level"]["width"], 0);
  EXPECT_EQ(f["visibility"]["fov"], ordered_json::array());
}

TEST(WebFrame, ScoreOnlyForAFinishedRunWithABoard) {
  // The first score, 1099511627776, is past 32 bits and must come out whole; the second name has
  // angle brackets, which must be escaped.
  const std::vector<ScoreEntry> board = {{"ada", Int{1} << 40, 15, true, "escaped"},
                                         {"bo <b>", 900, 3, false, "a rat"}};
  struct Case {
    bool dead, won;
    std::vector<ScoreEntry> board;
    bool hasScore;
  };
  const Case cases[] = {
      {false, false, board, false},  // still playing
      {true, false, {}, false},      // dead, empty board
      {true, false, board, true},
      {false, true, board, true},
  };
  for (const Case& c : cases) {
    // A fresh game for each case, since the flags and the cause of death set below would otherwise
    // carry over into the next one.
    GameState g = smallGame();
    g.Player.Dead = c.dead;
    g.won = c.won;
    if (c.dead) g.deathCause = "lava";
    std::string text = WebFrameJSONWithScores(g, 3, c.board, 2);
    ordered_json f = ordered_json::parse(text);
    EXPECT_EQ(f.contains("score"), c.hasScore);
    EXPECT_EQ(f["state"]["gameOver"], c.dead || c.won);
    EXPECT_EQ(f["state"]["victory"], c.won);
    EXPECT_EQ(f["state"]["deathCause"], c.dead ? "lava" : "");
    // The position check below counts from zero: "type" is 0 and "fire" is 15 in the small game's
    // frame, so a score takes 16 and pushes "messages" to 17.
    if (!c.hasScore) continue;
    // Right after "fire", before "messages".
    EXPECT_EQ(keysOf(f)[16], "score");
    EXPECT_NE(text.find(R"("score":{"rank":2,"entries":[{"name":"ada","score":1099511627776,"depth":15,)"
                        R"("won":true,"cause":"escaped"},{"name":"bo \u003cb\u003e","score":900,"depth":3,)"
                        R"("won":false,"cause":"a rat"}]})"),
              std::string::npos);
  }
}

TEST(WebFrame, ThrowShowsTheItemGlyphElseTheProjectile) {
  GameState g = smallGame();
  // A glyph of 0 means the item has none, so the projectile's '*' is used instead.
  g.lastThrow.ItemGlyph = 0;
  EXPECT_EQ(frameOf(g)["throw"]["glyph"], "*");
  // An empty path means there was no throw, whatever the other fields still hold.
  g.lastThrow.Tiles.clear();
  EXPECT_FALSE(frameOf(g).contains("throw"));
}

// ---- Only what the player knows ---------------------------------------------------------

ordered_json at(Int x, Int y) { return {{"x", x}, {"y", y}}; }

Monster creature(const std::string& name, Int x, Int y) {
  Monster m;
  m.X = x;
  m.Y = y;
  m.Name = name;
  m.Glyph = U'g';
  m.HitPoints = m.MaxHitPoints = 5;
  return m;
}

// Two rooms with a wall between them: the player, in the west room, has never seen the east
// one, where a goblin waits beside the stairs down over a hidden amulet and a torch burns.
GameState twoRooms() {
  // '@' puts the player at (1,1) and '>' the stairs at (9,1); the wall in column 5 cuts off the
  // view east.
  GameState g = gameOn({
      "###########",
      "#@...#...>#",
      "#....#....#",
      "###########",
  });
  Level& lv = g.CurrentLevel;
  lv.Monsters.push_back(creature("goblin", 6, 1));
  // Added before the Apple, so it is items[0] once the map is known, while the Apple is items[0]
  // when it isn't.
  lv.Items.push_back({*itemNamed("Amulet of Secrets", ItemCurio, U'"'), {7, 2}});
  lv.Items.push_back({*itemNamed("Apple", ItemFood, U'%'), {3, 2}});
  lv.Torches = {{10, 2}, {0, 2}};
  return g;
}

TEST(WebFrame, CraftedSaveWithAMonsterBehindAWallShowsNothingOfTheUnseenRoom) {
  GameState made = twoRooms();
  const std::string save = EncodeSave(made);
  // Shows that the save does hold the goblin; otherwise its absence from the frame would prove
  // nothing.
  ASSERT_NE(save.find("goblin"), std::string::npos);
  LoadResult r = DecodeSave(save);
  ASSERT_TRUE(r.ok()) << r.Error;
  // The reference points into r, so r has to stay alive for the rest of the test.
  GameState& g = *r.Game;
  ASSERT_FALSE(g.visible[1][6]);

  const std::string text = WebFrameJSON(g, 0);
  for (const char* secret : {"goblin", "Secrets"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  ordered_json f = ordered_json::parse(text);
  const ordered_json& tiles = f["level"]["tiles"];
  const ordered_json& fov = f["visibility"]["fov"];
  for (Int y = 0; y < 4; ++y) {
    for (Int x = 0; x < 11; ++x) {
      // The east room's floor, its stairs and its far wall are unknown.
      if (x >= 6 && y >= 1 && y <= 2) {
        // Column 5, the dividing wall, and the top and bottom rows are left out of this check; the
        // tile check below covers them whatever their sight value.
        EXPECT_EQ(fov[y][x], 0) << x << "," << y;
      }
      EXPECT_EQ(tiles[y][x], fov[y][x] == 0 ? -1 : Int{g.CurrentLevel.At(x, y)}) << x << "," << y;
    }
  }
  EXPECT_EQ(f["entities"]["monsters"], ordered_json::array());
  ASSERT_EQ(f["entities"]["items"].size(), 1u);
  EXPECT_EQ(f["entities"]["items"][0]["name"], "Apple");
  EXPECT_EQ(f["level"]["start"], at(1, 1));
  EXPECT_EQ(f["level"]["stairDown"], at(-1, -1));
  EXPECT_EQ(f["level"]["torches"], ordered_json::array({at(0, 2)}));

  // The same save with a remembered grid of another size is refused outright.
  const std::pair<const char*, std::function<void(ordered_json&)>> wrongSizes[] = {
      {"a row too many", [](ordered_json& seen) { seen.push_back(seen[0]); }},
      {"a row too long", [](ordered_json& seen) { seen[1].push_back(true); }},
  };
  for (const auto& [what, edit] : wrongSizes) {
    // Parses the good save again for each case, so that one edit cannot be the reason the next one
    // is refused.
    ordered_json doc = ordered_json::parse(save);
    edit(doc["LevelCache"]["1"]["Seen"]);
    EXPECT_FALSE(DecodeSave(doc.dump()).ok()) << what;
  }
}

TEST(WebFrame, MagicMappingRevealsTheTilesAndItemsButNoCreatureOutOfView) {
  GameState g = twoRooms();
  auto scroll = itemNamed("Scroll of Magic Mapping", ItemScroll, U'?');
  scroll->Effect = EffectMagicMapping;
  g.Player.Inventory->Slots[0] = scroll;
  g.ApplyItem(0);
  // An empty slot shows that the scroll was used up, so the mapping did take place.
  ASSERT_FALSE(g.Player.Inventory->Slots[0]);

  const Level& lv = g.CurrentLevel;
  ordered_json f = frameOf(g);
  for (Int y = 0; y < lv.Height(); ++y) {
    for (Int x = 0; x < lv.Width(); ++x) EXPECT_EQ(f["level"]["tiles"][y][x], Int{lv.At(x, y)}) << x << "," << y;
  }
  // The goblin's cell is now remembered, 1, and not in view, 2. That is enough for tiles, stairs,
  // torches and items, but a creature needs 2, so the monster list stays empty.
  EXPECT_EQ(f["visibility"]["fov"][1][6], 1);
  EXPECT_EQ(f["level"]["stairDown"], at(9, 1));
  EXPECT_EQ(f["level"]["torches"], ordered_json::array({at(10, 2), at(0, 2)}));
  ASSERT_EQ(f["entities"]["items"].size(), 2u);
  EXPECT_EQ(f["entities"]["items"][0]["name"], "Amulet of Secrets");
  EXPECT_EQ(f["entities"]["monsters"], ordered_json::array());
}

TEST(WebFrame, FreshGameFrameHoldsOnlyCellsAndCreaturesThePlayerKnows) {
  for (std::uint64_t seed : {1u, 99u, 2024u}) {
    SCOPED_TRACE(seed);
    GameState g = NewGameStateWithSeed(seed);
    const Level& lv = g.CurrentLevel;
    ordered_json f = frameOf(g);
    const ordered_json& tiles = f["level"]["tiles"];
    const ordered_json& fov = f["visibility"]["fov"];
    Int unseen = 0;
    for (Int y = 0; y < lv.Height(); ++y) {
      for (Int x = 0; x < lv.Width(); ++x) {
        const bool known = fov[y][x] != 0;
        unseen += known ? 0 : 1;
        EXPECT_EQ(tiles[y][x], known ? Int{lv.At(x, y)} : -1) << x << "," << y;
      }
    }
    // Guards against a frame that passes because nearly everything is known: more than half of the
    // cells must be hidden on a new level.
    EXPECT_GT(unseen, lv.Width() * lv.Height() / 2);

    // Collected in the level's own order, so the comparison further down also requires the frame
    // to keep that order.
    ordered_json inView = ordered_json::array();
    Int hidden = 0;
    for (const Monster& m : lv.Monsters) {
      if (g.visible[m.Y][m.X]) {
        inView.push_back(at(m.X, m.Y));
      } else {
        ++hidden;
      }
    }
    EXPECT_GT(hidden, 0);  // the level has creatures the frame must not tell of
    ordered_json sent = ordered_json::array();
    for (const ordered_json& m : f["entities"]["monsters"]) sent.push_back(at(m["x"], m["y"]));
    EXPECT_EQ(sent, inView);

    Int knownItems = 0;
    // Items count when their cell is known at all, so remembered cells are included; the monsters
    // above need a cell in view.
    for (const PlacedItem& p : lv.Items) knownItems += fov[p.Position.Y][p.Position.X] != 0 ? 1 : 0;
    EXPECT_EQ(f["entities"]["items"].size(), static_cast<std::size_t>(knownItems));
    for (const ordered_json& i : f["entities"]["items"]) EXPECT_NE(fov[Int{i["y"]}][Int{i["x"]}], 0);

    for (const char* stair : {"stairUp", "stairDown"}) {
      const Position p = std::string(stair) == "stairUp" ? lv.StairUp : lv.StairDown;
      // The bounds test must come first: a level may lack one of the stairs, and a position off
      // the grid cannot be used to index fov.
      const bool known = lv.InBounds(p.X, p.Y) && fov[p.Y][p.X] != 0;
      EXPECT_EQ(f["level"][stair], known ? at(p.X, p.Y) : at(-1, -1)) << stair;
    }
  }
}

TEST(WebFrame, RememberedItemStaysAfterThePlayerWalksAwayButACreatureThereDoesNot) {
  GameState g = gameOn({
      "####################",
      "#@.................#",
      "####################",
  });
  g.CurrentLevel.Items.push_back({*itemNamed("Apple", ItemFood, U'%'), {2, 1}});
  // The Apple has to be known at the start, or finding it after the walk would show nothing about
  // memory.
  ASSERT_EQ(frameOf(g)["entities"]["items"].size(), 1u);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(g.MovePlayer(1, 0)) << i;
  ASSERT_EQ(g.Player.X, 13);
  // Placed after the walk, so the rat cannot block or take part in the twelve moves. It stands ten
  // cells behind the player, on a corridor cell that is out of view by then.
  g.CurrentLevel.Monsters.push_back(creature("rat", 3, 1));

  ordered_json f = frameOf(g);
  EXPECT_EQ(f["visibility"]["fov"][1][2], 1);
  EXPECT_EQ(f["level"]["tiles"][1][2], Int{FLOOR});
  ASSERT_EQ(f["entities"]["items"].size(), 1u);
  EXPECT_EQ(f["entities"]["items"][0]["name"], "Apple");
  EXPECT_EQ(f["entities"]["items"][0]["x"], 2);
  EXPECT_EQ(f["entities"]["monsters"], ordered_json::array());
}

TEST(WebFrame, AnimationsShowOnlyWhatHappensInView) {
  // In the small game (0,0) is remembered, (1,0), (2,0) and (1,1) are in view, (2,1) unseen.
  GameState g = smallGame();
  // The last cell, (0,0), is remembered but not in view, so the path is cut to its first two
  // cells.
  g.lastThrow.Tiles = {{2, 0}, {1, 0}, {0, 0}};
  // A blow needs both ends in view: the second starts at the unseen (2,1) and the third ends
  // there, so the first alone is sent.
  g.lastAttacks = {{{1, 1}, {2, 0}, true}, {{2, 1}, {2, 0}, false}, {{2, 0}, {2, 1}, true}};
  g.lastFire = {{{2, 1}, 1}, {{1, 0}, 2}};
  ordered_json f = frameOf(g);
  EXPECT_EQ(f["throw"]["path"], ordered_json::array({at(2, 0), at(1, 0)}));
  EXPECT_EQ(f["attacks"], ordered_json::parse(R"([{"from":{"x":1,"y":1},"to":{"x":2,"y":0},"hit":true}])"));
  EXPECT_EQ(f["fire"], ordered_json::parse(R"([{"at":{"x":1,"y":0},"radius":2}])"));

  // A flight that starts out of view, blows and bursts out of view: no member at all.
  g.lastThrow.Tiles = {{2, 1}, {1, 1}};
  g.lastAttacks = {{{2, 1}, {2, 0}, true}};
  g.lastFire = {{{2, 1}, 1}};
  f = frameOf(g);
  for (const char* absent : {"throw", "attacks", "fire"}) EXPECT_FALSE(f.contains(absent)) << absent;
}

class ScoreboardJSONFile : public TempHome {};

TEST_F(ScoreboardJSONFile, ListsTheBoardOrEmpty) {
  EXPECT_EQ(scoreboardJSON(path("missing.json")), "[]");
  // The temporary stream is closed at the end of this statement, so the broken text is on disk
  // before the next line reads it.
  std::ofstream(path("broken.json")) << "{not json";
  EXPECT_EQ(scoreboardJSON(path("broken.json")), "[]");

  std::string scores = path("scores.json");
  // The lower score is recorded first, yet the list must start with the 5000: the order comes from
  // the score and not from the time of recording.
  RecordScore(scores, "cy & co", 50, 2, false, "a snake");
  RecordScore(scores, "ada", 5000, 9, true, "");
  EXPECT_EQ(scoreboardJSON(scores),
            R"([{"name":"ada","score":5000,"depth":9,"won":true,"cause":""},)"
            R"({"name":"cy \u0026 co","score":50,"depth":2,"won":false,"cause":"a snake"}])");
}

}  // namespace
}  // namespace tirn::play_test
