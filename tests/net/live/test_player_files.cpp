// Where a server keeps each player's files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "net/live/player_files.h"

namespace tirn {
namespace {

namespace fs = std::filesystem;

// Names with nothing usable left fall back to "player-" plus the process id, so the expected text
// has to be built at run time, in the same process.
const std::string kPid = std::to_string(::getpid());

TEST(SanitizeName, KeepsOnlySafeFileNameCharacters) {
  // The explicit length 8 in the NUL case keeps the bytes after the NUL; a plain literal would end
  // at "nul".
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Bob Smith", "bobsmith"},
      {"x_y-Z9", "x_y-z9"},
      {"../../etc/passwd", "etcpasswd"},
      {"..", "player-" + kPid},
      {"a/b\\c:d", "abcd"},
      {"/", "player-" + kPid},
      {"!!!", "player-" + kPid},
      {"", "player-" + kPid},
      {"\xc3\x89mile", "mile"},  // a non-ASCII letter is dropped, not folded
      {std::string("nul\0byte", 8), "nulbyte"},
      {std::string(40, 'A'), std::string(kMaxNameLength, 'a')},
      // The Hall of Fame's own stem gets a form no other name can reach.
      {"Scores", "scores.player"},
      {" s c o r e s ", "scores.player"},
      {"scores-player", "scores-player"},
      {"scoresx", "scoresx"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeName(c.in), c.want) << "input: " << c.in;
}

TEST(SanitizeName, NeverLeavesTheSaveDirectory) {
  const fs::path dir = "/srv/tirn-saves";
  for (std::string in : {"..", "../x", "./.", "a/../../b", "~root", "con", ".json", "%2e%2e%2f", " .. "}) {
    // lexically_normal folds "." and ".." by text alone, so the directory need not exist, and a
    // name that climbed out would show a different parent.
    fs::path p = (dir / (sanitizeName(in) + ".json")).lexically_normal();
    EXPECT_EQ(p.parent_path(), dir) << in;
    EXPECT_EQ(p.filename().string().find('/'), std::string::npos);
    EXPECT_NE(p.stem().string(), "");
  }
}

TEST(PlayerFiles, NoNameReachesTheServersOwnFilesOrAnotherPlayers) {
  const std::string dir = "/srv/saves";
  const std::string board = ScoreboardPath(dir);
  EXPECT_EQ(board, "/srv/saves/scores.json");
  // These seven spellings give five forms: "scores.player" loses its dot and matches
  // "scoresplayer", and "ann.prefs" likewise matches "annprefs".
  const std::vector<std::string> names = {"Scores", "scores-player", "scores.player", "scoresplayer", "Ann", "ann.prefs", "annprefs"};
  std::set<std::string> files;
  std::set<std::string> forms;
  for (const std::string& name : names) {
    const std::string save = PlayerSavePath(dir, name), prefs = PlayerPrefsPath(dir, name);
    EXPECT_EQ(fs::path(save).parent_path(), dir);
    EXPECT_TRUE(prefs.ends_with(".prefs.json")) << prefs;
    // Two spellings with one form get the same paths, so without this skip the inserts below would
    // fail for the second.
    if (!forms.insert(sanitizeName(name)).second) continue;  // another spelling of a name already seen
    EXPECT_TRUE(files.insert(save).second) << name << " shares " << save;
    // Saves and preferences go into one set, so a save path of one name that equals the
    // preferences path of another is caught too.
    EXPECT_TRUE(files.insert(prefs).second) << name << " shares " << prefs;
  }
  EXPECT_FALSE(files.count(board));
  EXPECT_EQ(PlayerSavePath(dir, "Scores"), "/srv/saves/scores.player.json");
}

}  // namespace
}  // namespace tirn
