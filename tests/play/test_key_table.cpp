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

TEST_F(KeyTable, QuitQuestionsLetOnlyYAbandonOrLeaveUnsavedPlay) {
  // With quit questions, Q always asks and q asks only when play since the last save would be
  // lost; anything but y (n, another key, Esc, the end of input) keeps the game going.
  struct Case {
    const char* what;
    char32_t key;
    bool unsaved;       // a turn played since the game was saved
    std::string reply;  // the keys after the question; "" is the end of input
    bool asked, ended;
  };
  const Case cases[] = {
      {"Q, y: abandoned", U'Q', false, "y", true, true},
      {"Q, n: kept", U'Q', false, "n", true, false},
      {"Q, Y: only y goes ahead", U'Q', false, "Y", true, false},
      {"Q, Esc: kept", U'Q', false, "\x1b", true, false},
      {"Q, input ends: kept", U'Q', false, "", true, false},
      {"q, nothing unsaved: quits at once", U'q', false, "n", false, true},
      {"q, a turn unsaved, y: quits", U'q', true, "y", true, true},
      {"q, a turn unsaved, n: plays on", U'q', true, "n", true, false},
      {"q, a turn unsaved, x: plays on", U'q', true, "x", true, false},
  };
  std::string save = path("save.json");
  for (const auto& c : cases) {
    GameState gs = gameOn(kRoom);
    ASSERT_EQ(gs.Save(save), "");
    const std::string before = slurp(save);
    Harness h(Harness::keysOf(c.reply));
    h.session.WithQuitQuestions();
    h.session.markSaved(gs);
    if (c.unsaved) gs.Wait();
    const Int turns = gs.Turns();

    EXPECT_EQ(h.session.handleKey(gs, c.key, save), c.ended) << c.what;
    const std::string question(c.key == U'Q' ? kAbandonQuestion : kQuitQuestion);
    const std::string asked = RenderWithBanner(gs, question);
    EXPECT_EQ(h.out.data.rfind(asked, 0) == 0, c.asked) << c.what << "\n" << h.out.data;
    const bool abandoned = c.key == U'Q' && c.ended;
    EXPECT_EQ(h.out.data, (c.asked ? asked : "") + std::string(abandoned ? kAbandonText : "")) << c.what;
    // q never touches the save; Q deletes it only on y. The answer takes no turn.
    EXPECT_EQ(std::filesystem::exists(save), !abandoned) << c.what;
    if (!abandoned) {
      EXPECT_EQ(slurp(save), before) << c.what;
    }
    EXPECT_EQ(gs.Turns(), turns) << c.what;
  }
}

TEST_F(KeyTable, UnsavedPlayIsATurnOrALevelSinceTheLastMark) {
  GameState gs = gameOn(kRoom);
  Harness h({});
  EXPECT_TRUE(h.session.hasUnsavedPlay(gs)) << "a game never marked may hold anything";
  h.session.markSaved(gs);
  EXPECT_FALSE(h.session.hasUnsavedPlay(gs));
  EXPECT_FALSE(h.session.handleKey(gs, U'Z', ""));  // a key that does nothing
  EXPECT_FALSE(h.session.hasUnsavedPlay(gs));
  gs.CurrentLevel.Depth = 2;  // the stairs cost no turn
  EXPECT_TRUE(h.session.hasUnsavedPlay(gs));
  h.session.markSaved(gs);
  EXPECT_FALSE(h.session.handleKey(gs, U'.', ""));
  EXPECT_TRUE(h.session.hasUnsavedPlay(gs));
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
