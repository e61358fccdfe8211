/*
 * Pins down how a finished run becomes a score and how scores are kept in a ranked JSON file that
 * recording holds to 15 rows. The usual path writes a board into a fresh temporary folder, calls
 * RecordScore on it, then compares the returned rank and the rows that LoadScoreboard reads back.
 * Ranks count from 1, and 0 means the run did not get onto the board, because it fell below the
 * cut or because the file could not be written. Two tests record from several threads or processes
 * into one path to show that concurrent updates do not overwrite each other.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "game/files/scoreboard.h"
#include "game/persist_fixture.h"

namespace tirn {
namespace {

using testing_persist::fileMode;
using testing_persist::readFile;
using testing_persist::TempDir;
using testing_persist::writeFile;

// Names run p0, p1 and so on, which keeps rows distinct even when scores repeat. Nothing is sorted
// here, so callers pass the scores in board order, highest first.
std::vector<ScoreEntry> rowsScoring(std::initializer_list<Int> scores) {
  std::vector<ScoreEntry> rows;
  int i = 0;
  for (Int s : scores) rows.push_back({"p" + std::to_string(i++), s, 3, false, "a rat"});
  return rows;
}

std::vector<Int> scoresOf(const std::vector<ScoreEntry>& rows) {
  std::vector<Int> out;
  for (const auto& r : rows) out.push_back(r.score);
  return out;
}

// The first sum is 5 * 1000 for depth, 120 * 10 for experience, 9 * 50 for kills and 40 gold,
// which makes 6690. Winning adds a flat 10000.
TEST(Score, FollowsTheFormula) {
  GameState g;
  g.Player.Inventory = NewInventory();
  g.Player.Inventory->Gold = 40;
  g.Player.Experience = 120;
  g.kills = 9;
  g.deepestDepth = 5;
  g.CurrentLevel.Depth = 5;
  EXPECT_EQ(g.ScoreFor(), 6690);
  g.won = true;
  EXPECT_EQ(g.ScoreFor(), 16690);
  // The deeper of the deepest and the current depth counts; no pack means no gold.
  g.won = false;
  g.CurrentLevel.Depth = 7;
  g.Player.Inventory = nullptr;
  EXPECT_EQ(g.ScoreFor(), 7000 + 1200 + 450);
}

// The whole text is compared, so key order, two-space indent and the lack of a final newline are
// part of the format. The later keys for seed and dump must not appear in a plain row.
TEST(Scoreboard, RecordingIntoAMissingFileCreatesTheFolderAndOneRow) {
  TempDir dir;
  std::string path = dir.file("saves/deeper/scores.json");
  EXPECT_EQ(RecordScore(path, "ann", 500, 2, false, "a bat"), 1);
  EXPECT_EQ(readFile(path),
            "[\n  {\n    \"name\": \"ann\",\n    \"score\": 500,\n    \"depth\": 2,\n    \"won\": false,\n"
            "    \"cause\": \"a bat\"\n  }\n]");
  EXPECT_EQ(fileMode(path), 0644u);
  EXPECT_EQ(LoadScoreboard(path), (std::vector<ScoreEntry>{{"ann", 500, 2, false, "a bat"}}));
}

// A new row goes below older rows with the same score: 200 entering 300, 200, 200, 100 gets rank
// 4. On a full board that rule makes a tie with the 15th row land in place 16, so it is dropped
// and the rank is 0.
TEST(Scoreboard, RanksAndTies) {
  struct Case {
    const char* name;
    std::vector<ScoreEntry> board;
    Int score;
    Int rank;
    std::vector<Int> after;
  };
  const std::vector<Case> cases = {
      {"best", rowsScoring({300, 200}), 900, 1, {900, 300, 200}},
      {"middle", rowsScoring({300, 200}), 250, 2, {300, 250, 200}},
      {"last", rowsScoring({300, 200}), 100, 3, {300, 200, 100}},
      {"tie goes below", rowsScoring({300, 200, 200, 100}), 200, 4, {300, 200, 200, 200, 100}},
      {"fills the 15th row", rowsScoring({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}), 1, 15,
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"ties the 15th of a full board", rowsScoring({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), 1, 0,
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"pushes out the 15th", rowsScoring({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), 20, 1,
       {20, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so files left by one case cannot affect the next.
    TempDir dir;
    std::string path = dir.file("scores.json");
    writeFile(path, EncodeScoreboard(c.board));
    EXPECT_EQ(RecordScore(path, "new", c.score, 4, false, "an orc"), c.rank);
    EXPECT_EQ(scoresOf(LoadScoreboard(path)), c.after);
  }
}

// A board is replaced through a new file, so a run that changes it gives the board a new
// inode; a run below the cut of a full board must leave the file alone.
TEST(Scoreboard, ARunBelowTheCutOfAFullBoardLeavesTheFileAlone) {
  // The stat check is an EXPECT because ASSERT macros return without a value, which a lambda
  // returning an inode number cannot do.
  auto inode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
  };
  TempDir dir;
  std::string path = dir.file("scores.json");
  const std::string full = EncodeScoreboard(rowsScoring({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  writeFile(path, full);
  const auto before = inode(path);
  EXPECT_EQ(RecordScore(path, "low", 0, 1, false, "a rat"), 0);
  EXPECT_EQ(inode(path), before);
  EXPECT_EQ(readFile(path), full);
  // A score of 99 beats the top row of 15, so this run does change the board and shows that the
  // inode check can tell a replaced file from an untouched one.
  EXPECT_EQ(RecordScore(path, "high", 99, 1, false, "a rat"), 1);
  EXPECT_NE(inode(path), before);
}

// The rank has to come from where the new row was inserted. Searching the sorted board for an
// equal row would find the older one and report 1 for the second run too.
TEST(Scoreboard, AnIdenticalOlderRowDoesNotTakeTheNewRank) {
  TempDir dir;
  std::string path = dir.file("scores.json");
  EXPECT_EQ(RecordScore(path, "bob", 700, 3, false, "a rat"), 1);
  EXPECT_EQ(RecordScore(path, "bob", 700, 3, false, "a rat"), 2);
  EXPECT_EQ(LoadScoreboard(path).size(), 2u);
}

TEST(Scoreboard, LoadingSortsStablyAndKeepsEveryRow) {
  TempDir dir;
  std::string path = dir.file("scores.json");
  std::vector<ScoreEntry> rows;
  // Scores cycle through 0, 100, 200, 300, so the 300s are r3, r7, r11 and so on, and the zeros
  // end with r16, which must come last if equal scores keep their file order.
  for (int i = 0; i < 20; ++i) rows.push_back({"r" + std::to_string(i), (i % 4) * 100, 1, false, ""});
  writeFile(path, EncodeScoreboard(rows));
  std::vector<ScoreEntry> loaded = LoadScoreboard(path);
  ASSERT_EQ(loaded.size(), 20u);
  EXPECT_EQ(loaded[0].name, "r3");  // first of the 300s in file order
  EXPECT_EQ(loaded[1].name, "r7");
  EXPECT_EQ(loaded[19].name, "r16");
  // Loading kept all 20 rows, but recording trims the board to 15 when it saves, even though this
  // zero score is itself below the cut.
  RecordScore(path, "late", 0, 1, false, "");
  EXPECT_EQ(LoadScoreboard(path).size(), 15u);
}

TEST(Scoreboard, ReadsKeysWithoutRegardToCase) {
  TempDir dir;
  std::string path = dir.file("scores.json");
  // Mixed-case keys must match their fields, and the unknown key is ignored instead of making the
  // board unreadable.
  writeFile(path, R"([{"NAME":"x","Score":5,"depth":2,"WON":true,"cause":"","extra":1}])");
  EXPECT_EQ(LoadScoreboard(path), (std::vector<ScoreEntry>{{"x", 5, 2, true, ""}}));
}

TEST(Scoreboard, SeedAndDumpKeysAreAddedOnlyWhereSetAndOldBoardsStillLoad) {
  TempDir dir;
  const std::string path = dir.file("scores.json");
  // A board written before rows had the later keys.
  const std::string old = "[\n  {\n    \"name\": \"ann\",\n    \"score\": 900,\n    \"depth\": 2,\n"
                          "    \"won\": false,\n    \"cause\": \"a rat\"\n  }\n]";
  writeFile(path, old);
  const std::vector<ScoreEntry> loaded = LoadScoreboard(path);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_FALSE(loaded[0].seeded);
  EXPECT_EQ(loaded[0].dump, "");
  EXPECT_EQ(EncodeScoreboard(loaded), old);  // an old row is written back byte for byte

  ScoreEntry seeded{"bob", 1200, 3, false, "an orc"};
  seeded.seeded = true;
  seeded.dump = "bob-20261216-010203.txt";
  EXPECT_EQ(RecordScore(path, seeded), 1);
  // The board is now 1200, 900, 5, hence rank 3. Saving this plain row must also preserve the seed
  // and dump values of the row above it, which the counts of 1 below confirm.
  EXPECT_EQ(RecordScore(path, "cy", 5, 1, false, ""), 3);
  const std::string text = readFile(path);
  EXPECT_EQ(testing_persist::count(text, "\"seeded\""), 1u);
  EXPECT_EQ(testing_persist::count(text, "\"dump\""), 1u);
  const std::vector<ScoreEntry> now = LoadScoreboard(path);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0], seeded);
  EXPECT_FALSE(now[1].seeded);
  EXPECT_FALSE(now[2].seeded);

  // A reader that knows only the first five keys still finds them in the new rows.
  const auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc[0]["name"], "bob");
  EXPECT_EQ(doc[0]["score"], 1200);
}

TEST(Scoreboard, AnUnreadableBoardReadsEmptyAndIsMovedAsideBeforeANewOne) {
  TempDir dir;
  std::string path = dir.file("scores.json");
  // Four ways to fail: no JSON at all, an object in place of the array, a score of the wrong type,
  // and a row that is not an object. Loading only reports an empty board and must not throw.
  for (std::string junk : {"not json", "{\"a\":1}", "[{\"score\":\"high\"}]", "[5]"}) {
    SCOPED_TRACE(junk);
    writeFile(path, junk);
    EXPECT_TRUE(LoadScoreboard(path).empty());
  }
  // Each pass of the loop overwrote the file, so the last junk text, "[5]", is what gets moved
  // aside here.
  EXPECT_EQ(RecordScore(path, "cid", 10, 1, false, "lava"), 1);
  std::vector<std::string> names = dir.list();
  ASSERT_EQ(names.size(), 3u);  // the new board, its lock file, and the old one kept aside
  EXPECT_EQ(names[0], "scores.json");
  EXPECT_TRUE(names[1].starts_with("scores.json.bad.")) << names[1];
  EXPECT_EQ(readFile(dir.file(names[1])), "[5]");
  EXPECT_EQ(names[2], "scores.json.lock");
}

TEST(Scoreboard, AnUnwritableBoardGivesRankZero) {
  TempDir dir;
  std::string path = dir.file("locked/scores.json");
  std::filesystem::create_directory(dir.file("locked"));
  if (::geteuid() == 0) {
    // Permissions do not stop root; a file in the folder's place stops everyone.
    path = dir.file("blocker/scores.json");
    writeFile(dir.file("blocker"), "");
  } else {
    ::chmod(dir.file("locked").c_str(), 0500);
  }
  EXPECT_EQ(RecordScore(path, "dee", 10, 1, false, ""), 0);
  ::chmod(dir.file("locked").c_str(), 0700);
}

TEST(Scoreboard, ConcurrentRecordsLoseNoTopEntry) {
  TempDir dir;
  std::string path = dir.file("scores.json");
  // Thread t records scores t*1000 + i; the best 15 overall are all from thread 1.
  std::vector<std::vector<Int>> ranks(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      // The outer vector already has both elements and each thread appends only to its own, so the
      // ranks need no lock. The shared state under test is the file.
      for (int i = 0; i < 50; ++i) ranks[t].push_back(RecordScore(path, "t" + std::to_string(t), t * 1000 + i, 1, false, ""));
    });
  }
  for (auto& th : threads) th.join();
  std::vector<Int> expected;
  // Thread 1 records 1000 to 1049, so the best 15 are 1049 down to 1035.
  for (int i = 49; i >= 35; --i) expected.push_back(1000 + i);
  EXPECT_EQ(scoresOf(LoadScoreboard(path)), expected);
  // Thread 1's scores only ever grow, so each entered at the top.
  for (Int r : ranks[1]) EXPECT_EQ(r, 1);
  std::vector<std::string> names = dir.list();
  EXPECT_EQ(names, (std::vector<std::string>{"scores.json", "scores.json.lock"}));  // no stray temporaries
}

TEST(Scoreboard, ConcurrentProcessesLoseNoEntry) {
  TempDir dir;
  std::string path = dir.file("scores.json");
  std::vector<pid_t> children;
  // Three processes with five runs each make exactly 15 rows, the full board, so nothing is
  // trimmed and a lost update shows up as a smaller count.
  for (int p = 0; p < 3; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child leaves through _exit, which skips destructors and exit handlers. A normal return
      // would delete the temporary folder under the other processes and carry on running tests in
      // the child.
      for (int i = 0; i < 5; ++i) RecordScore(path, "proc", p * 10 + i, 1, false, "");
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(LoadScoreboard(path).size(), 15u);
}

TEST(Scoreboard, DefaultPathIsInTheHomeDirectory) {
  std::string path = DefaultScoreboardPath();
  // Both a path inside a folder and the bare file name are accepted, so the test does not depend
  // on the environment it runs in.
  EXPECT_TRUE(path.ends_with("/.tirn-scores.json") || path == ".tirn-scores.json") << path;
}

}  // namespace
}  // namespace tirn
