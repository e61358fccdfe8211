#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "game/files/json_file.h"
#include "game/files/prefs.h"
#include "game/files/save_file.h"
#include "game/files/scoreboard.h"
#include "play/controller.h"
#include "play/play_fixture.h"
#include "util/files.h"

namespace tirn::play_test {
namespace {

class ControllerTest : public TempHome {
 protected:
  // A controller on a fresh game, then moved onto the hand-drawn lava room.
  std::unique_ptr<Controller> onLavaRoom(const std::string& savePath, FrameMirror mirror = {}) {
    auto c = NewController(savePath, std::move(mirror));
    c->WithGame([](GameState& gs) { gs = gameOn(kLavaRoom); });
    return c;
  }
  static inline const std::vector<std::string> kLavaRoom = {
      "##########",
      "#.@.....~#",
      "#........#",
      "#........#",
      "##########",
  };

  Position playerPos(Controller& c) {
    Position p;
    c.WithGame([&](GameState& gs) { p = gs.Player.Pos(); });
    return p;
  }

  // Puts the hero one step west of lava with too few hit points to survive it.
  void besideLava(Controller& c) {
    c.WithGame([](GameState& gs) {
      gs.Player.X = 7;
      gs.Player.HitPoints = 3;
      gs.updateFOV();
    });
  }
};

std::string encodeTag(GameState& gs, const std::vector<ScoreEntry>& board, Int rank) {
  return "turn=" + std::to_string(gs.Turns()) + " board=" + std::to_string(board.size()) +
         " rank=" + std::to_string(rank) + " attacks=" + std::to_string(gs.LastAttacks().size());
}

TEST_F(ControllerTest, EmptyKeysPlayNothingButSave) {
  std::string save = path("save.json");
  auto c = onLavaRoom(save);
  std::string frame = c->Apply("");
  EXPECT_NE(frame.find("T I R N alpha"), std::string::npos);
  LoadResult loaded = LoadGame(save);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.Game->Turns(), 0);
}

TEST_F(ControllerTest, PlayersOwnPreferencesFileIsReadAndWrittenInPlaceOfTheHomeFolders) {
  const std::string prefs = path("ann.prefs.json");
  Prefs stored;
  stored.AutoPickup = AutoPickupWithCorpses;
  ASSERT_EQ(stored.Save(prefs), "");
  auto c = onLavaRoom("");
  c->UsePrefsFile(prefs);
  AutoPickupMode mode = AutoPickupOff;
  c->WithGame([&](GameState& gs) { mode = gs.AutoPickup; });
  EXPECT_EQ(mode, AutoPickupWithCorpses);

  c->Apply("aa");  // 2 -> 0 -> 1
  EXPECT_EQ(LoadPrefs(prefs), AutoPickupNoCorpses);
  EXPECT_FALSE(std::filesystem::exists(DefaultPrefsPath()));
}

TEST_F(ControllerTest, KeyStringPlaysInOrderAndStopsAtQ) {
  struct Case {
    std::string keys;
    Int x;  // the hero's column afterwards, from 2
  };
  const Case cases[] = {
      {"lll", 5},
      {"\x1b[C\x1b[C", 4},  // arrow keys in the string
      {"lqll", 3},          // q cuts the string short; the game stays live
      {"lSl", 3},           // so does S (after its durable save)
  };
  for (const auto& c : cases) {
    std::string save = path("save.json");
    auto ctl = onLavaRoom(save);
    ctl->Apply(c.keys);
    EXPECT_EQ(playerPos(*ctl).X, c.x) << c.keys;
    EXPECT_FALSE(ctl->Over());
    LoadResult loaded = LoadGame(save);
    ASSERT_TRUE(loaded.ok()) << c.keys;
    EXPECT_EQ(loaded.Game->Player.X, c.x) << c.keys;
  }
}

TEST_F(ControllerTest, MenusTakeTheirKeysFromTheSameString) {
  auto c = onLavaRoom(path("save.json"));
  c->WithGame([](GameState& gs) { gs.Player.Inventory->Add(itemNamed("Ration", ItemFood, U'%')); });
  c->Apply("dal");
  c->WithGame([](GameState& gs) {
    EXPECT_TRUE(gs.InventoryEmpty());
    EXPECT_EQ(gs.CurrentLevel.Items.size(), 1u);
    EXPECT_EQ(gs.Player.X, 3);  // the drop screen closed with the pack empty, so "l" moved
  });
}

TEST_F(ControllerTest, DeathRecordsOnceDeletesTheSaveAndRestartsOnR) {
  std::string save = path("save.json");
  std::string scores = path("scores.json");
  auto c = onLavaRoom(save);
  c->EnableScoring("ada", scores);
  besideLava(*c);
  c->Apply("");
  ASSERT_TRUE(std::filesystem::exists(save));

  std::string end = c->Apply("ll");  // the second step is never played
  EXPECT_TRUE(c->Over());
  EXPECT_NE(end.find("You die..."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(save));
  ASSERT_EQ(LoadScoreboard(scores).size(), 1u);
  EXPECT_EQ(LoadScoreboard(scores)[0].name, "ada");

  // Over: keys change nothing, frames record nothing more.
  EXPECT_EQ(c->Apply("j"), end);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c->FrameEncoded(encodeTag), "turn=1 board=1 rank=1 attacks=0");
  EXPECT_EQ(LoadScoreboard(scores).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(save));

  std::string fresh = c->Apply("xR");
  EXPECT_FALSE(c->Over());
  EXPECT_NE(fresh.find("T I R N alpha"), std::string::npos);
  EXPECT_EQ(c->FrameEncoded(encodeTag), "turn=0 board=0 rank=0 attacks=0");
}

TEST_F(ControllerTest, ScoreOfAnEndedRunIsRecordedByTheNextFrameWhenNotYetDone) {
  std::string scores = path("scores.json");
  auto c = onLavaRoom(path("save.json"));
  besideLava(*c);
  c->Apply("l");  // dies before scoring is enabled
  ASSERT_TRUE(c->Over());
  c->EnableScoring("bo", scores);
  EXPECT_TRUE(LoadScoreboard(scores).empty());
  c->FrameEncoded(encodeTag);
  c->FrameEncoded(encodeTag);
  EXPECT_EQ(LoadScoreboard(scores).size(), 1u);
}

TEST_F(ControllerTest, ResumesASavedGame) {
  std::string save = path("save.json");
  {
    auto c = onLavaRoom(save);
    c->Apply("jl");
  }
  auto again = NewController(save);
  EXPECT_EQ(playerPos(*again), (Position{3, 2}));
  EXPECT_FALSE(again->Over());
}

TEST_F(ControllerTest, AGivenSeedStartsANewGameOnlyNotASavedOneNorARestart) {
  std::string save = path("save.json");
  auto seedOf = [](Controller& c) {
    std::pair<std::uint64_t, bool> s;
    c.WithGame([&](GameState& gs) { s = {gs.runSeed, gs.seeded}; });
    return s;
  };
  {
    auto c = NewController(save, {}, 42);
    EXPECT_EQ(seedOf(*c), std::make_pair(std::uint64_t{42}, true));
    c->Apply(".");
  }
  auto resumed = NewController(save, {}, 7);
  EXPECT_EQ(seedOf(*resumed), std::make_pair(std::uint64_t{42}, true));

  auto c = NewController("", {}, 42);
  c->WithGame([](GameState& gs) { gs = gameOn(kLavaRoom); });
  besideLava(*c);
  c->Apply("l");
  ASSERT_TRUE(c->Over());
  c->Apply("xR");
  EXPECT_FALSE(seedOf(*c).second);
}

TEST_F(ControllerTest, EmptySavePathWritesNothing) {
  auto c = onLavaRoom("");
  c->Apply("ll");
  c->Apply("Q");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(ControllerTest, AbandonIsForGood) {
  std::string save = path("save.json");
  auto c = onLavaRoom(save);
  c->Apply("l");
  c->Abandon();
  EXPECT_FALSE(std::filesystem::exists(save));
  EXPECT_TRUE(c->Over());
  c->Apply("R");
  EXPECT_TRUE(c->Over());
  EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(ControllerTest, SaveAndQuitReportsErrors) {
  auto good = onLavaRoom(path("save.json"));
  EXPECT_EQ(good->SaveAndQuit(), "");
  EXPECT_TRUE(LoadGame(path("save.json")).ok());
  auto bad = onLavaRoom(path("missing-dir/save.json"));
  EXPECT_NE(bad->SaveAndQuit(), "");
}

TEST_F(ControllerTest, MirrorSeesFramesAndTheThrowAnimation) {
  std::vector<std::string> mirrored;
  auto c = onLavaRoom("", [&](const std::string& f) { mirrored.push_back(f); });
  c->SetAnimationPause([](std::chrono::milliseconds) {});
  c->WithGame([](GameState& gs) { gs.Player.Inventory->Add(itemNamed("Dagger", ItemWeapon, U')')); });
  std::size_t cells = 0;
  std::string frame = c->Apply("tal");
  c->WithGame([&](GameState& gs) { EXPECT_TRUE(gs.LastThrow().Tiles.empty()); });
  ASSERT_GE(mirrored.size(), 2u);
  EXPECT_EQ(mirrored.front(), frame);
  cells = mirrored.size() - 1;
  EXPECT_GT(cells, 0u);
  mirrored.clear();
  EXPECT_EQ(c->Frame(), frame);
  EXPECT_EQ(mirrored.size(), 1u);
}

TEST_F(ControllerTest, EncodedFramesShowAttacksOnce) {
  auto c = onLavaRoom("");
  c->WithGame([](GameState& gs) { gs.lastAttacks.push_back({{1, 1}, {2, 1}, true}); });
  // Playing a key clears what the previous action left before it plays.
  EXPECT_EQ(c->ApplyEncoded("", encodeTag), "turn=0 board=0 rank=0 attacks=0");
  c->WithGame([](GameState& gs) { gs.lastAttacks.push_back({{1, 1}, {2, 1}, true}); });
  EXPECT_EQ(c->FrameEncoded(encodeTag), "turn=0 board=0 rank=0 attacks=1");
  EXPECT_EQ(c->FrameEncoded(encodeTag), "turn=0 board=0 rank=0 attacks=1");
}

TEST_F(ControllerTest, DemoStepPlaysTheAutopilotsMove) {
  auto c = onLavaRoom("");
  std::string out = c->DemoStep(encodeTag);
  EXPECT_EQ(out.rfind("turn=", 0), 0u);
  // With no stairs, items or monsters in reach, whatever the autopilot chose (a step or a
  // wait) took exactly one turn.
  Int turns = -1;
  c->WithGame([&](GameState& gs) { turns = gs.Turns(); });
  EXPECT_EQ(turns, 1);
}

Int savedTurns(const std::string& save) {
  LoadResult loaded = LoadGame(save);
  return loaded.ok() ? loaded.Game->Turns() : -1;
}

// With a save delay the first key saves, later keys inside the delay wait for the pacer,
// save-and-quit and dropping the controller write what is unsaved, and the pacer writes an
// idle game once its delay has run out.
TEST_F(ControllerTest, ASaveDelayCoalescesSavesWithoutLosingKeys) {
  SavePacer pacer(std::chrono::milliseconds(10));
  std::string save = path("save.json");
  {
    auto c = onLavaRoom(save);
    c->SetSaveDelay(std::chrono::hours(1), &pacer);
    c->Apply("l");
    EXPECT_EQ(savedTurns(save), 1);  // the first key saves at once
    c->Apply("j");
    c->Apply("k");
    EXPECT_EQ(savedTurns(save), 1);  // inside the delay: not yet written
    EXPECT_EQ(c->SaveAndQuit(), "");
    EXPECT_EQ(savedTurns(save), 3);
    c->Apply("h");
    EXPECT_EQ(savedTurns(save), 3);
  }
  EXPECT_EQ(savedTurns(save), 4);  // dropped with a key unsaved: written on the way out

  // Every step below is driven by the delay set at that moment, never by how fast the machine
  // is: an hour-long delay holds a key back, a millisecond one lets the pacer write it.
  auto c = NewController(save);
  c->SetSaveDelay(std::chrono::hours(1), &pacer);
  c->Apply("l");
  c->Apply("h");
  EXPECT_EQ(savedTurns(save), 5);
  c->SetSaveDelay(std::chrono::milliseconds(1), &pacer);
  for (int i = 0; i < 500 && savedTurns(save) != 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(savedTurns(save), 6);  // the pacer wrote the idle game
  c->SetSaveDelay(std::chrono::hours(1), &pacer);
  c->Apply("l");
  EXPECT_EQ(savedTurns(save), 6);
  EXPECT_EQ(pacer.FlushAll().written, 1);
  EXPECT_EQ(savedTurns(save), 7);
  EXPECT_EQ(pacer.FlushAll().written, 0);  // nothing left to write
}

// A server drops a game from its event loop: that must wait for the pacer only while the
// pacer writes that very game, not for the rest of its round. Here the pacer is held inside
// its look at another game (whose lock the test keeps) while one game goes away.
TEST_F(ControllerTest, DroppingAGameDoesNotWaitForThePacersRoundOverOtherGames) {
  SavePacer pacer(std::chrono::milliseconds(1));
  const std::string stuckSave = path("stuck.json");
  auto stuck = onLavaRoom(stuckSave);
  stuck->SetSaveDelay(std::chrono::hours(1), &pacer);
  stuck->Apply("l");  // the first key saves at once
  stuck->Apply("j");  // unsaved
  auto leaving = onLavaRoom(path("leaving.json"));
  leaving->SetSaveDelay(std::chrono::hours(1), &pacer);
  auto marker = onLavaRoom(path("marker.json"));
  marker->SetSaveDelay(std::chrono::hours(1), &pacer);
  marker->Apply("l");

  // The test takes the stuck game's lock and keeps it: the pacer, which looks at every game
  // of its round under that game's lock, stops there.
  std::promise<void> release;
  std::promise<void> taken;
  auto holder = std::async(std::launch::async, [&] {
    stuck->WithGame([&](GameState&) {
      taken.set_value();
      release.get_future().wait();
    });
  });
  taken.get_future().wait();
  // The pacer is stopped once a game that falls due is no longer written: the marker's key
  // is written within a tick while the pacer runs. (In the round where it stops, the marker
  // may come before the stuck game, so it is tried again.)
  bool pacerStuck = false;
  for (int i = 0; i < 5 && !pacerStuck; ++i) {
    marker->SetSaveDelay(std::chrono::hours(1), &pacer);
    marker->Apply(i % 2 ? "h" : "l");
    const long long before = savedTurns(path("marker.json"));
    marker->SetSaveDelay(std::chrono::milliseconds(1), &pacer);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pacerStuck = savedTurns(path("marker.json")) == before;
  }
  ASSERT_TRUE(pacerStuck);

  auto dropped = std::async(std::launch::async, [&] { leaving.reset(); });
  EXPECT_EQ(dropped.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  release.set_value();
  holder.wait();
  dropped.wait();
  stuck->SetSaveDelay(std::chrono::hours(1), &pacer);
  EXPECT_EQ(stuck->SaveAndQuit(), "");
  EXPECT_EQ(savedTurns(stuckSave), 2);
}

TEST_F(ControllerTest, ASaveDelayStillSavesAtOnceOnALevelChangeAndDeletesOnDeath) {
  SavePacer pacer(std::chrono::hours(1));
  std::string save = path("save.json");
  {
    auto stairs = NewController(save);
    stairs->WithGame([](GameState& gs) { gs = gameOn({"#####", "#@.>#", "#####"}); });
    stairs->SetSaveDelay(std::chrono::hours(1), &pacer);
    stairs->Apply("l");
    stairs->Apply("l>");
    LoadResult loaded = LoadGame(save);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.Game->CurrentDepth(), 2);
  }
  auto c = onLavaRoom(save);
  c->SetSaveDelay(std::chrono::hours(1), &pacer);
  c->Apply("l");
  besideLava(*c);
  c->Apply("l");
  EXPECT_TRUE(c->Over());
  EXPECT_FALSE(std::filesystem::exists(save));
  EXPECT_EQ(c->FlushSave(), Controller::Flush::Nothing);
}

}  // namespace
}  // namespace tirn::play_test

namespace tirn::play_test {
namespace {

// Which saves are flushed to the disk: a level change, save-and-quit and the last save of a
// controller that goes away are; the saves of ordinary keys and the pacer's are not.
TEST_F(ControllerTest, OnlyLevelChangesAndLastSavesAreFlushedToTheDisk) {
  SavePacer pacer(std::chrono::hours(1));
  std::string save = path("save.json");
  auto flushedBy = [](const std::function<void()>& step) {
    std::uint64_t before = SyncedFileWrites();
    step();
    return SyncedFileWrites() - before;
  };
  {
    auto c = NewController(save);
    c->WithGame([](GameState& gs) { gs = gameOn({"#######", "#@...>#", "#######"}); });
    EXPECT_EQ(flushedBy([&] { c->Apply("l"); }), 1u);  // the run's first save makes the file
    EXPECT_EQ(flushedBy([&] { c->Apply("l"); }), 0u);  // a key without a delay: saved, not flushed
    c->SetSaveDelay(std::chrono::milliseconds(1), &pacer);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(flushedBy([&] { c->Apply("l"); }), 0u);  // due after the delay: saved, not flushed
    c->SetSaveDelay(std::chrono::hours(1), &pacer);
    EXPECT_EQ(flushedBy([&] { c->Apply("h"); }), 0u);  // inside the delay: not even written
    EXPECT_EQ(flushedBy([&] { c->FlushSaveIfDue(std::chrono::steady_clock::now() + std::chrono::hours(2)); }), 0u);
    EXPECT_EQ(savedTurns(save), 4);
    EXPECT_EQ(flushedBy([&] { c->Apply("ll>"); }), 1u);  // a new level
    ASSERT_EQ(LoadGame(save).Game->CurrentDepth(), 2);
    EXPECT_EQ(flushedBy([&] { EXPECT_EQ(c->SaveAndQuit(), ""); }), 1u);
    c->Apply(".");
    EXPECT_EQ(flushedBy([&] { c.reset(); }), 1u);  // the last key, written on the way out
  }
  auto c = NewController(save);
  c->SetSaveDelay(std::chrono::hours(1), &pacer);
  c->Apply(".");
  c->Apply(".");
  EXPECT_EQ(flushedBy([&] { EXPECT_EQ(pacer.FlushAll().written, 1); }), 1u);  // a server that stops
}

}  // namespace
}  // namespace tirn::play_test

namespace tirn::play_test {
namespace {

using Turn = Controller::InMemoryTurn::Result;

// The network thread's half of a turn: an ordinary key is answered with the very frame
// ApplyEncoded gives and leaves the save to the pacer; a key that needs the disk is played
// but finished elsewhere, and nothing is written of it until then; keys that cannot be
// played without the disk are not played at all.
TEST_F(ControllerTest, TurnsPlayedInMemoryLeaveTheDiskToTheirSecondHalfAndThePacer) {
  SavePacer pacer(std::chrono::hours(1));
  const std::string save = path("save.json");
  const std::string other = path("other.json");
  auto c = onLavaRoom(save);
  auto twin = onLavaRoom(other);
  for (auto* ctl : {c.get(), twin.get()}) ctl->SetSaveDelay(std::chrono::hours(1), &pacer);
  c->Apply("l");  // the first save
  twin->Apply("l");
  ASSERT_EQ(savedTurns(save), 1);

  Controller::InMemoryTurn turn = c->ApplyEncodedInMemory("j", encodeTag);
  ASSERT_EQ(turn.result, Turn::Frame);
  EXPECT_EQ(turn.frame, twin->ApplyEncoded("j", encodeTag));
  EXPECT_EQ(c->ApplyJSONInMemory("k", 3).frame, twin->ApplyJSON("k", 3));
  EXPECT_EQ(savedTurns(save), 1);  // nothing written on this thread
  EXPECT_EQ(pacer.FlushAll().written, 2);
  EXPECT_EQ(savedTurns(save), 3);

  // Keys that save or abandon by themselves, and a game without a save delay, are not played.
  for (const char* keys : {"S", "Q", "lQ"}) {
    EXPECT_EQ(c->ApplyEncodedInMemory(keys, encodeTag).result, Turn::NotPlayed) << keys;
  }
  auto unpaced = onLavaRoom(path("unpaced.json"));
  EXPECT_EQ(unpaced->ApplyEncodedInMemory("l", encodeTag).result, Turn::NotPlayed);
  EXPECT_EQ(playerPos(*c), playerPos(*twin));

  // Death: played, but the save is neither written by the pacer nor deleted until the
  // second half, which answers as ApplyEncoded would.
  besideLava(*c);
  besideLava(*twin);
  ASSERT_EQ(c->ApplyEncodedInMemory("l", encodeTag).result, Turn::Unfinished);
  EXPECT_EQ(c->ApplyEncodedInMemory("l", encodeTag).result, Turn::NotPlayed);  // one turn at a time
  EXPECT_EQ(c->FlushSave(), Controller::Flush::Nothing);
  EXPECT_TRUE(std::filesystem::exists(save));
  EXPECT_EQ(c->FinishApplyEncoded(encodeTag), twin->ApplyEncoded("l", encodeTag));
  EXPECT_TRUE(c->Over());
  EXPECT_FALSE(std::filesystem::exists(save));
  EXPECT_EQ(c->ApplyEncodedInMemory("r", encodeTag).result, Turn::NotPlayed);  // a restart deletes files
  // Any other key of a finished run is answered here, with the frame ApplyEncoded gives.
  turn = c->ApplyEncodedInMemory("h", encodeTag);
  ASSERT_EQ(turn.result, Turn::Frame);
  EXPECT_EQ(turn.frame, twin->ApplyEncoded("h", encodeTag));
  EXPECT_TRUE(c->Over());

  // A new level: saved at once, flushed, by the second half.
  auto stairs = NewController(save);
  stairs->WithGame([](GameState& gs) { gs = gameOn({"#####", "#@.>#", "#####"}); });
  stairs->SetSaveDelay(std::chrono::hours(1), &pacer);
  stairs->Apply("l");
  ASSERT_EQ(stairs->ApplyEncodedInMemory("l>", encodeTag).result, Turn::Unfinished);
  EXPECT_EQ(LoadGame(save).Game->CurrentDepth(), 1);
  const std::uint64_t synced = SyncedFileWrites();
  stairs->FinishApplyEncoded(encodeTag);
  EXPECT_EQ(SyncedFileWrites(), synced + 1);
  EXPECT_EQ(LoadGame(save).Game->CurrentDepth(), 2);
}

}  // namespace
}  // namespace tirn::play_test
