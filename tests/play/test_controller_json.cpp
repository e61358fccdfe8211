// The controller's browser frames: numbering, one-action animations shown once, sound cues
// handed out once, and the Hall of Fame on the frames of a finished run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/files/scoreboard.h"
#include "play/controller.h"
#include "play/play_fixture.h"
#include "play/web_frame.h"

namespace tirn::play_test {
namespace {

using nlohmann::ordered_json;

class ControllerJSON : public TempHome {
 protected:
  std::unique_ptr<Controller> onRoom(const std::string& savePath = "") {
    auto c = NewController(savePath);
    c->WithGame([](GameState& gs) {
      gs = gameOn({
          "##########",
          "#.@.....~#",
          "#........#",
          "##########",
      });
      gs.TakeSoundNames();
    });
    return c;
  }
};

TEST_F(ControllerJSON, FramesCarryTheCallersNumber) {
  auto c = onRoom();
  EXPECT_EQ(ordered_json::parse(c->FrameJSON(0))["frameNumber"], 0);
  EXPECT_EQ(ordered_json::parse(c->ApplyJSON("", 7))["frameNumber"], 7);
  EXPECT_EQ(ordered_json::parse(c->DemoStep(Int{1} << 40))["frameNumber"], Int{1} << 40);
  EXPECT_EQ(ordered_json::parse(c->FrameJSON(9))["type"], "frame");
}

TEST_F(ControllerJSON, ThrowAttacksAndSoundsReachOneFrameOnly) {
  auto c = onRoom();
  c->WithGame([](GameState& gs) {
    gs.Player.Inventory->Add(itemNamed("Dagger", ItemWeapon, U')'));
    Monster ogre;
    ogre.X = 2;
    ogre.Y = 2;
    ogre.Name = "ogre";
    ogre.HitPoints = ogre.MaxHitPoints = 1000;
    ogre.Speed = 0;  // it never gets a turn of its own
    gs.CurrentLevel.Monsters.push_back(ogre);
    gs.lastFire.push_back({{5, 2}, 1});
  });

  ordered_json thrown = ordered_json::parse(c->ApplyJSON("tal", 1));
  ASSERT_TRUE(thrown.contains("throw"));
  EXPECT_EQ(thrown["throw"]["glyph"], ")");
  EXPECT_FALSE(thrown.contains("fire"));  // cleared before the keys were played
  c->WithGame([](GameState& gs) {
    EXPECT_TRUE(gs.LastThrow().Tiles.empty());
    gs.lastAttacks.push_back({{2, 1}, {2, 2}, true});
    gs.lastFire.push_back({{5, 2}, 1});
  });
  // A frame built again without an action repeats the last one's animations.
  for (Int n : {2, 3}) {
    ordered_json again = ordered_json::parse(c->FrameJSON(n));
    EXPECT_TRUE(again.contains("attacks")) << n;
    EXPECT_TRUE(again.contains("fire")) << n;
  }

  ordered_json hit = ordered_json::parse(c->ApplyJSON("j", 4));  // bump the ogre
  ASSERT_TRUE(hit.contains("attacks"));
  EXPECT_EQ(hit["attacks"][0]["to"], ordered_json::parse(R"({"x":2,"y":2})"));
  EXPECT_FALSE(hit.contains("fire"));
  ASSERT_TRUE(hit.contains("sounds"));

  ordered_json after = ordered_json::parse(c->FrameJSON(5));
  for (const char* absent : {"throw", "attacks", "fire", "sounds"}) EXPECT_FALSE(after.contains(absent)) << absent;
}

TEST_F(ControllerJSON, FinishedRunShowsItsRankAndIsRecordedOnce) {
  std::string scores = path("scores.json");
  RecordScore(scores, "old hand", 1'000'000, 15, true, "");
  auto c = onRoom(path("save.json"));
  c->WithGame([](GameState& gs) {
    gs.Player.X = 7;
    gs.Player.HitPoints = 1;
  });
  c->Apply("l");  // into the lava, before scoring is on
  ASSERT_TRUE(c->Over());
  c->EnableScoring("ada", scores);
  for (Int n = 1; n <= 3; ++n) {
    ordered_json f = ordered_json::parse(c->FrameJSON(n));
    ASSERT_TRUE(f.contains("score")) << n;
    EXPECT_EQ(f["score"]["rank"], 2);
    ASSERT_EQ(f["score"]["entries"].size(), 2u);
    EXPECT_EQ(f["score"]["entries"][1]["name"], "ada");
    EXPECT_EQ(f["state"]["gameOver"], true);
  }
  EXPECT_EQ(LoadScoreboard(scores).size(), 2u);

  // A restart starts a fresh run: no board on its frames.
  ordered_json fresh = ordered_json::parse(c->ApplyJSON("R", 4));
  EXPECT_FALSE(fresh.contains("score"));
  EXPECT_EQ(fresh["state"]["gameOver"], false);
}

TEST_F(ControllerJSON, TheCallThatEndsTheRunCarriesTheBoard) {
  std::string scores = path("scores.json");
  auto c = onRoom();
  c->EnableScoring("", scores);
  c->WithGame([](GameState& gs) {
    gs.Player.X = 7;
    gs.Player.HitPoints = 1;
  });
  ordered_json f = ordered_json::parse(c->ApplyJSON("l", 1));
  ASSERT_TRUE(f.contains("score"));
  EXPECT_EQ(f["score"]["rank"], 1);
  EXPECT_EQ(f["score"]["entries"][0]["name"], "wanderer");
  EXPECT_NE(f["state"]["deathCause"], "");
}

TEST_F(ControllerJSON, TheEndOfARunShowsItsSeedAndTheBoardRowNamesItsDump) {
  auto c = onRoom();
  c->EnableScoring("ada", path("scores.json"));
  c->EnableRunDumps({path("morgue"), "ada"});
  std::uint64_t seed = 0;
  c->WithGame([&seed](GameState& gs) {
    gs.runSeed = 18'000'000'000'000'000'001ULL;  // beyond what a JavaScript number holds exactly
    gs.seeded = true;
    seed = gs.runSeed;
    gs.Player.X = 7;
    gs.Player.HitPoints = 1;
  });
  ordered_json playing = ordered_json::parse(c->FrameJSON(0));
  EXPECT_FALSE(playing["state"].contains("seed"));  // frames of a live run are as they were
  ordered_json f = ordered_json::parse(c->ApplyJSON("l", 1));
  EXPECT_EQ(f["state"]["seed"], std::to_string(seed));
  EXPECT_EQ(f["state"]["seeded"], true);
  ASSERT_TRUE(f.contains("score"));
  const std::string dump = f["score"]["entries"][0]["dump"];
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "morgue" / dump)) << dump;
  EXPECT_EQ(f["score"]["entries"][0]["seeded"], true);
  // The page's list carries the same keys.
  ordered_json page = ordered_json::parse(scoreboardJSON(path("scores.json")));
  EXPECT_EQ(page[0]["dump"], dump);
  EXPECT_EQ(page[0]["seeded"], true);
  EXPECT_FALSE(page[0].contains("seed"));
}

}  // namespace
}  // namespace tirn::play_test
