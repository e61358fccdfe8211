/*
 * Checks the text dump made when a run ends and the scoreboard entry that names it. finishedRun
 * puts together a game whose every dumped value is known, RecordRunEnd scores it and writes the
 * dump, and the tests look for exact lines, padded by row, in the file read back by slurp. The
 * remaining tests cover how file names are reserved, runs without a usable dump folder, the
 * session's end screen, and games started from a chosen seed. Files are kept under the fixture's
 * own directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "game/files/scoreboard.h"
#include "play/play_fixture.h"
#include "play/run_dump.h"
#include "play/session.h"

namespace tirn::play_test {
namespace {

class RunDump : public TempHome {};

std::string slurp(const std::filesystem::path& p) {
  // Binary mode keeps line ends as they were written. A file that cannot be opened reads as an
  // empty string, so the searches in the text then fail.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One "label ..... value" line of the dump: the value starts in column 21.
std::string row(const std::string& label, const std::string& value) {
  std::string out = label + " ";
  // Label, space and dots together fill 19 columns, and one more space puts the value in column
  // 21: "Name " has 5 characters and gets 14 dots. A label may have at most 18 characters, since
  // 19 - out.size() is unsigned and would wrap to a huge count.
  out.append(19 - out.size(), '.');
  return out + " " + value + "\n";
}

// With a single hit point, the rat dies from the 5 damage that finishedRun deals.
Monster ratAt(Int x, Int y) {
  Monster m;
  m.X = x;
  m.Y = y;
  m.Name = "giant rat";
  m.Glyph = U'r';
  m.HitPoints = 1;
  m.MaxHitPoints = 1;
  return m;
}

// A finished run with something in every section: kills by two kinds, a wielded weapon
// and a pack item, more messages than the dump keeps, and a map of which only part is seen.
GameState finishedRun(bool won) {
  GameState gs = gameOn({"#######", "#.@...#", "#.....#", "#######"}, 4242);
  gs.Occupation.Name = "Miller";
  gs.turns = 321;
  for (int i = 0; i < 3; ++i) {
    gs.CurrentLevel.Monsters.push_back(ratAt(3, 1));
    // The rat just added is the last in the list, hence size() - 1.
    gs.damageMonster(static_cast<Int>(gs.CurrentLevel.Monsters.size()) - 1, 5, "", "");
  }
  Monster bat = ratAt(3, 1);
  bat.Name = "cave bat";
  gs.CurrentLevel.Monsters.push_back(bat);
  // Index 0 is the bat only because the killed rats have already left the list.
  gs.damageMonster(0, 5, "", "");
  ItemRef sword = itemNamed("rusty sword", ItemWeapon, U')');
  gs.Player.Inventory->Add(sword);
  gs.Player.Inventory->Weapon = sword;
  sword->IsEquipped = true;
  gs.Player.Inventory->Add(itemNamed("potion of healing", ItemPotion));
  // These notes come after the kills so that they alone fill the 30 messages that the dump keeps:
  // of 35, numbers 6 to 35 stay and 1 to 5 drop out.
  for (int i = 1; i <= 35; ++i) gs.note("event number " + std::to_string(i) + ".");
  // Only the west half of the room is known.
  for (auto& row : gs.CurrentLevel.Seen) std::fill(row.begin(), row.end(), false);
  // Columns 0 to 3 are seen in all four rows, so "#.@...#" is dumped as "#.@." and the walls as
  // "####".
  for (Int y = 0; y < 4; ++y)
    for (Int x = 0; x <= 3; ++x) gs.CurrentLevel.Seen[y][x] = true;
  // The kills happened at (3, 1), a cell that is seen. Anything left lying there would be drawn in
  // place of the floor that the expected map has beside the player.
  gs.CurrentLevel.Monsters.clear();
  gs.CurrentLevel.Items.clear();  // the corpses
  if (won) {
    gs.won = true;
  } else {
    gs.Player.Dead = true;
    gs.deathCause = "a cave troll";
  }
  return gs;
}

TEST_F(RunDump, DeathAndVictoryDumpsHoldEverySectionAndTheBoardRowNamesThem) {
  struct Case {
    bool won;
    bool seeded;
    std::string outcome;
  };
  const Case cases[] = {
      {false, false, "Killed by a cave troll on dungeon level 1"},
      {true, true, "Victory: returned with the Test Relic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    // The previous case's files must go first: an old score would change the rank and the board
    // size, and an old dump with the same time stamp would add a number to the file name.
    std::filesystem::remove_all(dir / "morgue");
    std::filesystem::remove(dir / "scores.json");
    GameState gs = finishedRun(c.won);
    gs.seeded = c.seeded;
    // "Ann" is the name shown in the dump, while the lower-case "ann" is the stem of its file
    // name.
    RunEnd end = RecordRunEnd(gs, "Ann", path("scores.json"), {path("morgue"), "ann"});
    EXPECT_EQ(end.rank, 1);
    EXPECT_TRUE(std::regex_match(end.dumpFile, std::regex("ann-[0-9]{8}-[0-9]{6}\\.txt"))) << end.dumpFile;
    ASSERT_EQ(end.board.size(), 1u);
    EXPECT_EQ(end.board[0].dump, end.dumpFile);
    EXPECT_EQ(end.board[0].seeded, c.seeded);

    const std::string text = slurp(dir / "morgue" / end.dumpFile);
    // Needles that span several lines pin the order too: the giant rat's 3 kills must come
    // directly before the cave bat's 1, and the map must follow its heading without a gap.
    for (const std::string& needle : std::vector<std::string>{
             row("Name", "Ann"), row("Occupation", "Miller"),
          row("Quest", "The Test Relic (recover the Test Relic)"), row("Turns", "321"),
          row("Depth reached", "1"), "-- Final stats --", row("Hit points", "10/10"), "-- Equipment --",
          row("Wielding", "rusty sword"), row("Wearing", "nothing"), "-- Pack --",
          "a) rusty sword (in use)\n", "b) potion of healing\n", "-- Last messages --", "event number 6.\n",
          "event number 35.\n", "-- Kills by monster --", row("giant rat", "3") + row("cave bat", "1"),
          "-- Map of dungeon level 1, as known --\n####\n#.@.\n#...\n####\n"}) {
      EXPECT_NE(text.find(needle), std::string::npos) << needle << "\n" << text;
    }
    EXPECT_EQ(text.find("event number 5."), std::string::npos) << "only the last 30 messages";
    EXPECT_NE(text.find(row("Outcome", c.outcome)), std::string::npos) << text;
    EXPECT_NE(text.find(row("Score", std::to_string(gs.ScoreFor()) + " (#1 in the Hall of Fame)")), std::string::npos);
    EXPECT_NE(text.find(row("Seed", c.seeded ? "4242 (chosen with -seed)" : "4242")), std::string::npos) << text;
  }
}

// Nothing is written between the three calls, so the rising number shows that reserving a name
// already claims it. The first holder gets no number and the second gets 2. A stem that is empty,
// holds a slash or starts with a dot gives an empty name, and so does a missing folder.
TEST_F(RunDump, ANameTakenInTheSameSecondGetsANumberAndBadStemsAreRefused) {
  const auto when = std::chrono::system_clock::from_time_t(1'800'000'000);  // 2027-01-15 08:00:00 UTC
  EXPECT_EQ(ReserveDumpFile(dir.string(), "bo", when), "bo-20270115-080000.txt");
  EXPECT_EQ(ReserveDumpFile(dir.string(), "bo", when), "bo-20270115-080000-2.txt");
  EXPECT_EQ(ReserveDumpFile(dir.string(), "bo", when), "bo-20270115-080000-3.txt");
  for (const char* stem : {"", "../x", "a/b", ".hidden"}) EXPECT_EQ(ReserveDumpFile(dir.string(), stem, when), "");
  EXPECT_EQ(ReserveDumpFile(path("no-such-folder"), "bo", when), "");
}

TEST_F(RunDump, WithoutAFolderTheRunIsScoredAndNoDumpIsMade) {
  GameState gs = finishedRun(false);
  RunEnd end = RecordRunEnd(gs, "ann", path("scores.json"), {});
  EXPECT_EQ(end.dumpFile, "");
  ASSERT_EQ(end.board.size(), 1u);
  EXPECT_EQ(end.board[0].dump, "");
  // An unwritable dump folder: still scored.
  std::filesystem::create_directories(dir / "ro");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // The superuser is not bound by the permission bits and could write to the folder anyway, so
  // this part is skipped for that user.
  if (::geteuid() != 0) {
    RunEnd ro = RecordRunEnd(gs, "ann", path("scores.json"), {path("ro"), "ann"});
    EXPECT_EQ(ro.dumpFile, "");
    // Both runs went to the same score file, so the second entry was added although its dump could
    // not be made.
    EXPECT_EQ(ro.board.size(), 2u);
  }
}

TEST_F(RunDump, TheSessionWritesItsDumpAtTheEndScreen) {
  GameState gs = finishedRun(false);
  Harness h({"x"});
  h.session.WithScoring("ann", path("scores.json")).WithRunDumps({path("morgue"), "ann"});
  EXPECT_FALSE(h.session.showEndScreen(gs));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir / "morgue")) files.push_back(e.path().filename());
  ASSERT_EQ(files.size(), 1u);
  // The board must name the very file found in the folder, which ties the score entry to its dump.
  EXPECT_EQ(LoadScoreboard(path("scores.json"))[0].dump, files[0]);
  EXPECT_NE(h.out.data.find("Seed ............. 4242"), std::string::npos);
}

TEST_F(RunDump, ASeededSessionStartsItsFirstGameOnTheSeedAndTheNextOneFresh) {
  Harness h({"x", "x"});
  h.session.WithSeed(99);
  GameState first = h.session.freshGame();
  EXPECT_EQ(first.runSeed, 99u);
  EXPECT_TRUE(first.seeded);
  // Building a second game from the same seed shows that the seed really shapes the level and the
  // occupation, and is not merely stored in runSeed.
  const GameState same = NewGameStateWithSeed(99);
  EXPECT_EQ(first.CurrentLevel.Tiles, same.CurrentLevel.Tiles);
  EXPECT_EQ(first.Occupation.Name, same.Occupation.Name);
  // The chosen seed is good for one game: the next call on the same session yields a game that is
  // not marked as seeded.
  GameState next = h.session.freshGame();
  EXPECT_FALSE(next.seeded);
}

}  // namespace
}  // namespace tirn::play_test
