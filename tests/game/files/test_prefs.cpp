/*
 * Checks that an auto-pickup mode written by Save comes back from LoadPrefs, and that a file which
 * gives no usable mode reads as off. Save reports failure as a non-empty string, while LoadPrefs
 * just returns a mode.
 */
#include <gtest/gtest.h>

#include "game/world/game_state.h"
#include "game/files/prefs.h"
#include "game/persist_fixture.h"

namespace tirn {
namespace {

using testing_persist::fileMode;
using testing_persist::readFile;
using testing_persist::TempDir;
using testing_persist::writeFile;

TEST(Prefs, RoundTripsEveryMode) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  EXPECT_EQ(LoadPrefs(path), AutoPickupOff);  // no file yet
  // Off comes last so that it must replace a stored mode; right after a missing file it would pass
  // even if nothing were written.
  for (AutoPickupMode m : {AutoPickupWithCorpses, AutoPickupNoCorpses, AutoPickupOff}) {
    EXPECT_EQ(Prefs{m}.Save(path), "");
    EXPECT_EQ(LoadPrefs(path), m);
  }
  Prefs{AutoPickupWithCorpses}.Save(path);
  EXPECT_EQ(readFile(path), "{\n  \"autoPickup\": 2\n}");
  EXPECT_EQ(fileMode(path), 0644u);
}

TEST(Prefs, DamagedFilesMeanOff) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  // The stored numbers -1 and 3 fall outside the modes; 2 is the highest that loads.
  for (std::string bytes : {"", "{", "[]", "{\"autoPickup\":\"on\"}", "{\"autoPickup\":-1}",
                            "{\"autoPickup\":3}", "{\"autoPickup\":1.5}", "{\"other\":2}"}) {
    writeFile(path, bytes);
    EXPECT_EQ(LoadPrefs(path), AutoPickupOff) << bytes;
  }
  // Keys match in any case, and an unknown key does not spoil the rest.
  writeFile(path, "{\"AUTOPICKUP\":1,\"later\":true}");
  EXPECT_EQ(LoadPrefs(path), AutoPickupNoCorpses);
}

TEST(Prefs, SavingIntoAMissingFolderFailsQuietly) {
  TempDir dir;
  EXPECT_NE(Prefs{AutoPickupNoCorpses}.Save(dir.file("none/prefs.json")), "");
}

TEST(Prefs, ApplyingSetsTheGamesMode) {
  GameState g;
  g.ApplyPrefs(Prefs{AutoPickupNoCorpses});
  EXPECT_EQ(g.AutoPickup, AutoPickupNoCorpses);
  std::string path = DefaultPrefsPath();
  EXPECT_TRUE(path.ends_with("/.tirn-prefs.json") || path == ".tirn-prefs.json") << path;
}

}  // namespace
}  // namespace tirn
