#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/files/save_file.h"
#include "play/session.h"
#include "term/screens.h"
#include "play/play_fixture.h"

namespace tirn::play_test {
namespace {

class KeyTable : public TempHome {};

const std::vector<std::string> kRoom = {
    "#######",
    "#.....#",
    "#.....#",
    "#..@..#",
    "#.....#",
    "#.....#",
    "#######",
};

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST_F(KeyTable, MovementKeysStepInTheirDirection) {
  struct Case {
    char key;
    Int dx, dy;
  };
  const Case cases[] = {{'h', -1, 0}, {'j', 0, 1}, {'k', 0, -1}, {'l', 1, 0},
                        {'y', -1, -1}, {'u', 1, -1}, {'b', -1, 1}, {'n', 1, 1}};
  for (const auto& c : cases) {
    GameState gs = gameOn(kRoom);
    Harness h({});
    EXPECT_FALSE(h.session.handleKey(gs, static_cast<char32_t>(c.key), ""));
    EXPECT_EQ(gs.Player.X, 3 + c.dx) << c.key;
    EXPECT_EQ(gs.Player.Y, 3 + c.dy) << c.key;
    EXPECT_EQ(gs.Turns(), 1) << c.key;
  }
}

TEST_F(KeyTable, WaitTakesATurnAndUnknownKeysDoNothing) {
  GameState gs = gameOn(kRoom);
  Harness h({});
  EXPECT_FALSE(h.session.handleKey(gs, U'.', ""));
  EXPECT_EQ(gs.Turns(), 1);
  auto logBefore = gs.messages.size();
  EXPECT_FALSE(h.session.handleKey(gs, U'Z', ""));
  EXPECT_FALSE(h.session.handleKey(gs, kKeyEsc, ""));
  EXPECT_EQ(gs.Turns(), 1);
  EXPECT_EQ(gs.messages.size(), logBefore);
  EXPECT_TRUE(h.out.data.empty());
}

TEST_F(KeyTable, DebugSpawnNeedsTheDebugSwitch) {
  GameState gs = gameOn(kRoom);
  Harness h({});
  auto logBefore = gs.messages.size();
  EXPECT_FALSE(h.session.handleKey(gs, U'~', ""));
  EXPECT_EQ(gs.messages.size(), logBefore);
  EXPECT_TRUE(gs.CurrentLevel.Monsters.empty());

  ::setenv("TIRN_DEBUG", "1", 1);
  EXPECT_FALSE(h.session.handleKey(gs, U'~', ""));
  EXPECT_EQ(gs.CurrentLevel.Monsters.size(), 1u);
  EXPECT_EQ(gs.Turns(), 0);  // spawning is not a turn
}

TEST_F(KeyTable, SaveWritesAndEndsTheSession) {
  GameState gs = gameOn(kRoom);
  Harness h({});
  std::string save = path("save.json");
  EXPECT_TRUE(h.session.handleKey(gs, U'S', save));
  EXPECT_EQ(h.out.data, kSavedText);
  LoadResult loaded = LoadGame(save);
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  EXPECT_EQ(loaded.Game->Player.X, 3);
}

TEST_F(KeyTable, FailedSaveIsLoggedAndPlayGoesOn) {
  GameState gs = gameOn(kRoom);
  Harness h({});
  EXPECT_FALSE(h.session.handleKey(gs, U'S', path("no-such-dir/save.json")));
  EXPECT_EQ(gs.Message.rfind("Save failed: ", 0), 0u) << gs.Message;
  EXPECT_TRUE(h.out.data.empty());
}

TEST_F(KeyTable, AbandonDeletesTheSaveAndQuitLeavesIt) {
  std::string save = path("save.json");
  {
    GameState gs = gameOn(kRoom);
    ASSERT_EQ(gs.Save(save), "");
  }
  std::string before = slurp(save);

  GameState gs = gameOn(kRoom);
  Harness h({});
  EXPECT_TRUE(h.session.handleKey(gs, U'q', save));
  EXPECT_TRUE(h.out.data.empty());
  EXPECT_EQ(slurp(save), before);

  EXPECT_TRUE(h.session.handleKey(gs, U'Q', save));
  EXPECT_EQ(h.out.data, kAbandonText);
  EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(KeyTable, GuideViewerPagesUntilClosed) {
  // The page shown after each key; it stays within the guide's pages, so "k" after running
  // into the last page goes back at once.
  const Int pages = helpPageCount(80);
  ASSERT_GE(pages, 2);
  struct Case {
    std::string keys;
    std::vector<Int> shown;
  };
  std::string pastTheEnd(static_cast<std::size_t>(pages + 2), 'j');
  std::vector<Int> walk;
  for (Int p = 0; p < pages; ++p) walk.push_back(p);
  walk.insert(walk.end(), {pages - 1, pages - 1, pages - 1, pages - 2});
  const Case cases[] = {
      {"q", {0}},
      {"\x1b", {0}},
      {"jjkq", {0, 1, 2, 1}},
      {" xq", {0, 1, 1}},       // any other key shows the same page again
      {"kkj", {0, 0, 0, 1}},    // never before the first page
      {pastTheEnd + "k", walk},  // nor past the last
      {"", {0}},                // no input closes
  };
  for (const auto& c : cases) {
    GameState gs = gameOn(kRoom);
    Harness h(Harness::keysOf(c.keys));
    EXPECT_FALSE(h.session.handleKey(gs, U'?', ""));
    std::string want;
    for (Int page : c.shown) want += RenderHelp(page, 80);
    EXPECT_EQ(h.out.data, want) << c.keys << " with " << pages << " pages";
  }
}

}  // namespace
}  // namespace tirn::play_test
