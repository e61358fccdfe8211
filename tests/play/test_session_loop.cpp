#include <gtest/gtest.h>

#include <filesystem>

#include "game/files/save_file.h"
#include "game/files/scoreboard.h"
#include "play/menus.h"
#include "play/session.h"
#include "play/play_fixture.h"
#include "term/screens.h"

namespace tirn::play_test {
namespace {

class SessionLoop : public TempHome {};

const std::vector<std::string> kLavaRoom = {
    "######",
    "#.@~.#",
    "#....#",
    "######",
};

constexpr const char* kTitle = "T I R N alpha";

TEST_F(SessionLoop, NewGameShowsIntroAndDiscardsKeysTypedAhead) {
  // "jjjj" arrived while the game was being made: it must neither skip the intro nor move.
  Harness h({"jjjj", "x", "q"}, /*typedAhead=*/1);
  h.session.Run(path("save.json"));
  EXPECT_EQ(count(h.out.data, "Press any key to begin your descent..."), 1u);
  EXPECT_EQ(count(h.out.data, kTitle), 1u);  // one main frame: the one before "q"
  EXPECT_FALSE(std::filesystem::exists(path("save.json")));
}

TEST_F(SessionLoop, ResumesASaveAndQuitLeavesItUntouched) {
  std::string save = path("save.json");
  GameState saved = gameOn(kLavaRoom);
  ASSERT_EQ(saved.Save(save), "");
  auto before = std::filesystem::last_write_time(save);

  Harness h(Harness::keysOf("jq"));
  h.session.Run(save);
  EXPECT_EQ(h.out.data.rfind(kResumingText, 0), 0u);
  EXPECT_EQ(count(h.out.data, kTitle), 2u);
  EXPECT_EQ(std::filesystem::last_write_time(save), before);
  LoadResult again = LoadGame(save);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.Game->Player.Y, 1);  // the step south was not saved
}

// A save cut short beside a good spare (the save before it) resumes the spare, and the
// player's first frame says what was lost.
TEST_F(SessionLoop, ADamagedSaveResumesFromItsSpareAndThePlayerIsTold) {
  std::string save = path("save.json");
  GameState saved = gameOn(kLavaRoom);
  saved.turns = 40;
  ASSERT_EQ(saved.Save(save, false), "");
  saved.turns = 41;
  ASSERT_EQ(saved.Save(save, false), "");
  std::filesystem::resize_file(save, 10);

  Harness h(Harness::keysOf("q"));
  std::vector<LogEntry> firstLog;
  Int firstTurn = -1;
  h.session.WithStatusSink([&](const GameState& gs) {
    if (firstTurn >= 0) return;
    firstTurn = gs.Turns();
    firstLog = gs.messages;
  });
  h.session.Run(save);
  EXPECT_EQ(h.out.data.rfind(kResumingText, 0), 0u);
  EXPECT_EQ(firstTurn, 40);
  ASSERT_FALSE(firstLog.empty());
  EXPECT_EQ(firstLog.back().Text, kSaveRestoredFromSpareText);
}

TEST_F(SessionLoop, DeathDeletesTheSaveBeforeTheEndScreenAndRingsFourBells) {
  SetSoundEnabled(true);
  std::string save = path("save.json");
  std::string scores = path("scores.json");
  GameState saved = gameOn(kLavaRoom);
  saved.Player.HitPoints = 5;
  ASSERT_EQ(saved.Save(save), "");

  Harness h(Harness::keysOf("lx"));
  h.session.WithScoring("tester", scores);
  bool existedAtEndScreen = true;
  h.src.onRead = [&](std::size_t chunk) {
    if (chunk == 1) existedAtEndScreen = std::filesystem::exists(save);
  };
  h.session.Run(save);

  EXPECT_FALSE(existedAtEndScreen);
  EXPECT_NE(h.out.data.find("You die..."), std::string::npos);
  EXPECT_NE(h.out.data.find("molten lava"), std::string::npos);
  // The lava's own danger cue is never rung: the run goes straight to the end screen.
  EXPECT_EQ(count(h.out.data, "\a"), 4u);
  EXPECT_EQ(h.pauses.size(), 3u);
  std::vector<ScoreEntry> board = LoadScoreboard(scores);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].name, "tester");
  EXPECT_EQ(board[0].cause, "molten lava");
}

TEST_F(SessionLoop, SoundOffWritesNoBell) {
  std::string save = path("save.json");
  GameState saved = gameOn(kLavaRoom);
  saved.Player.HitPoints = 5;
  ASSERT_EQ(saved.Save(save), "");
  Harness h(Harness::keysOf("lx"));
  h.session.Run(save);
  EXPECT_EQ(count(h.out.data, "\a"), 0u);
}

TEST_F(SessionLoop, PlayAgainStartsAFreshGameWithItsIntro) {
  std::string save = path("save.json");
  GameState saved = gameOn(kLavaRoom);
  saved.Player.HitPoints = 5;
  ASSERT_EQ(saved.Save(save), "");
  Harness h(Harness::keysOf("lRxq"));
  h.session.Run(save);
  EXPECT_EQ(count(h.out.data, "Press any key to begin your descent..."), 1u);
  // Before the step, and the fresh game's first frame.
  EXPECT_EQ(count(h.out.data, kTitle), 2u);
}

TEST_F(SessionLoop, EndOfInputEndsTheRunQuietly) {
  std::string save = path("save.json");
  GameState saved = gameOn(kLavaRoom);
  ASSERT_EQ(saved.Save(save), "");
  auto before = std::filesystem::last_write_time(save);
  Harness h(Harness::keysOf("jj"));
  h.session.Run(save);
  EXPECT_EQ(count(h.out.data, kTitle), 3u);
  EXPECT_EQ(std::filesystem::last_write_time(save), before);
}

TEST_F(SessionLoop, SaveOnHangUpKeepsALiveGameWhenTheInputEnds) {
  struct Case {
    const char* what;
    std::string keys;
    bool inputEnded, saved;
    Int playerY;  // in the save afterwards; -1: no save file
  };
  const Case cases[] = {
      {"input ends mid-game: saved with the moves", "j", true, true, 2},
      {"q quits without saving", "jq", false, false, 1},
      {"death, then the input ends on the end screen: nothing to save", "l", true, false, -1},
  };
  for (const auto& c : cases) {
    std::string save = path("save.json");
    GameState start = gameOn(kLavaRoom);
    start.Player.HitPoints = 5;
    ASSERT_EQ(start.Save(save), "");
    Harness h(Harness::keysOf(c.keys));
    h.session.WithSaveOnHangUp();
    SessionEnd end = h.session.Run(save);
    EXPECT_EQ(end.inputEnded, c.inputEnded) << c.what;
    EXPECT_EQ(end.saved, c.saved) << c.what;
    EXPECT_EQ(end.saveError, "") << c.what;
    LoadResult after = LoadGame(save);
    EXPECT_EQ(after.ok() ? after.Game->Player.Y : -1, c.playerY) << c.what;
  }
}

TEST_F(SessionLoop, QuitAsksOnlyAfterPlaySinceTheLoadOrTheNewGame) {
  struct Case {
    const char* what;
    bool resume;
    std::vector<std::string> keys;
    std::size_t questions;
  };
  const Case cases[] = {
      {"resumed, q at once", true, {"q"}, 0},
      {"new game, q after the intro", false, {"x", "q"}, 0},
      {"resumed, a step, q n, q y", true, {"j", "q", "n", "q", "y"}, 2},
      {"new game, a wait, q y", false, {"x", ".", "q", "y"}, 1},
  };
  for (const auto& c : cases) {
    std::string save = path("save.json");
    std::filesystem::remove(save);
    if (c.resume) {
      ASSERT_EQ(gameOn(kLavaRoom).Save(save), "");
    }
    Harness h(c.keys);
    h.session.WithQuitQuestions().WithDiff();
    SessionEnd end = h.session.Run(save);
    EXPECT_FALSE(end.inputEnded) << c.what;
    EXPECT_EQ(count(h.out.data, std::string(kQuitQuestion)), c.questions) << c.what;
    EXPECT_EQ(std::filesystem::exists(save), c.resume) << c.what;
    if (c.resume) {
      LoadResult after = LoadGame(save);
      ASSERT_TRUE(after.ok()) << c.what;
      EXPECT_EQ(after.Game->Player.Y, 1) << c.what << ": nothing was saved";
    }
    if (c.questions > 1) {
      // Answered n, the game comes back drawn whole, not as a diff of the question's screen.
      // Between the two questions: that whole frame and the second question's screen.
      const std::size_t first = h.out.data.find(std::string(kQuitQuestion));
      const std::size_t second = h.out.data.find(std::string(kQuitQuestion), first + 1);
      ASSERT_NE(second, std::string::npos) << c.what;
      EXPECT_EQ(count(h.out.data.substr(first, second - first), "\x1b[2J\x1b[H"), 2u) << c.what;
    }
  }
}

TEST_F(SessionLoop, JSONSinkSeesEveryMainFrameNumbered) {
  std::string save = path("save.json");
  ASSERT_EQ(gameOn(kLavaRoom).Save(save), "");
  Harness h(Harness::keysOf("jkq"));
  std::vector<Int> numbers;
  h.session.WithJSONSink([&](const GameState&, Int n) { numbers.push_back(n); });
  h.session.Run(save);
  EXPECT_EQ(numbers, (std::vector<Int>{1, 2, 3}));
}

TEST_F(SessionLoop, MirrorGetsPlainFramesWhileTheClientGetsDiffs) {
  std::string save = path("save.json");
  ASSERT_EQ(gameOn(kLavaRoom).Save(save), "");
  Harness h(Harness::keysOf("jq"));
  StringWriter mirror;
  h.session.WithDiff().WithMirror(mirror);
  h.session.Run(save);
  EXPECT_EQ(count(mirror.data, "\x1b[2J\x1b[H"), 2u);
  // The client got the resume text, one whole frame, then only what changed, ending with
  // the cursor parked below the frame.
  EXPECT_EQ(count(h.out.data, "\x1b[2J\x1b[H"), 2u);
  const std::string park = "\x1b[" + std::to_string(count(Render(gameOn(kLavaRoom)), "\n") + 1) + ";1H";
  EXPECT_TRUE(h.out.data.ends_with(park)) << park;
}

TEST_F(SessionLoop, ThrowIsAnimatedToTheClientOnlyAndThenRepaintedWhole) {
  std::string save = path("save.json");
  GameState saved = gameOn({"############", "#@.........#", "############"});
  saved.Player.Inventory->Add(itemNamed("Dagger", ItemWeapon, U')'));
  ASSERT_EQ(saved.Save(save), "");
  Harness h({"t", "a", "l", "q"});
  StringWriter mirror;
  h.session.WithDiff().WithMirror(mirror);
  h.session.Run(save);

  const std::size_t cells = h.pauses.size();
  ASSERT_GT(cells, 0u);
  EXPECT_EQ(h.pauses, std::vector<std::chrono::milliseconds>(cells, kThrowFrameGap));
  // The mirror saw the two main frames only, never the flight.
  EXPECT_EQ(count(mirror.data, "\x1b[2J\x1b[H"), 2u);
  // The client saw: resume text, first frame, pick screen, direction prompt, the flight,
  // and the next main frame drawn whole.
  EXPECT_EQ(count(h.out.data, "\x1b[2J\x1b[H"), 4 + cells + 1);
  std::size_t lastClear = h.out.data.rfind("\x1b[2J\x1b[H");
  EXPECT_NE(h.out.data.find("T I R N alpha", lastClear), std::string::npos);
}

TEST_F(SessionLoop, CenteredDiffFollowsTheWindowSize) {
  GameState gs = gameOn(kLavaRoom);
  Harness h({});
  WindowSize size{120, 40, true};
  h.session.WithCenteredDiff([&] { return size; });
  std::string frame = Render(gs);
  Margins m = CenterMargins(frame, 120, 40);

  h.session.paintMain(frame);
  EXPECT_EQ(h.session.ScreenDiffer()->left(), m.left);
  EXPECT_EQ(h.session.ScreenDiffer()->top(), m.top);
  std::string wantStart = "\x1b[2J\x1b[H";
  for (int i = 0; i < m.top; ++i) wantStart += "\r\n";
  wantStart += std::string(static_cast<std::size_t>(m.left), ' ') + "\x1b[";
  EXPECT_EQ(h.out.data.rfind(wantStart, 0), 0u);

  h.out.data.clear();
  h.session.paintMain(frame);  // same size, same frame: only the cursor parking
  EXPECT_EQ(h.out.data.find("\x1b[2J"), std::string::npos);

  h.out.data.clear();
  size = {100, 40, true};  // new margins force a full repaint
  h.session.paintMain(frame);
  EXPECT_EQ(h.out.data.rfind("\x1b[2J\x1b[H", 0), 0u);

  h.out.data.clear();
  size = {};  // size unknown: margins (0, 0), repainted whole once
  h.session.paintMain(frame);
  EXPECT_EQ(h.session.ScreenDiffer()->left(), 0);
  EXPECT_EQ(h.out.data.rfind("\x1b[2J\x1b[H", 0), 0u);

  // Full screens are centred too while the size is known.
  size = {120, 40, true};
  h.out.data.clear();
  h.session.print("\x1b[2J\x1b[Hhello\n");
  EXPECT_EQ(h.out.data, CenterFrame("\x1b[2J\x1b[Hhello\n", 120, 40));
}

}  // namespace
}  // namespace tirn::play_test
