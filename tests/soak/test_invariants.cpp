// The soak checks must notice broken states, or a clean soak run proves nothing.
#include <gtest/gtest.h>

#include <functional>

#include "soak/invariants.h"

namespace tirn {
namespace {

// A monster on a floor cell two steps from the player, to break in various ways.
Monster someMonster(const GameState& gs) {
  Monster m;
  m.Name = "rat";
  m.HitPoints = m.MaxHitPoints = 3;
  const Level& level = gs.CurrentLevel;
  for (Int y = 0; y < level.Height(); ++y) {
    for (Int x = 0; x < level.Width(); ++x) {
      if (IsWalkable(level.At(x, y)) && (x != gs.Player.X || y != gs.Player.Y)) {
        m.X = x;
        m.Y = y;
        return m;
      }
    }
  }
  return m;
}

Position someWall(const GameState& gs) {
  const Level& level = gs.CurrentLevel;
  for (Int y = 0; y < level.Height(); ++y) {
    for (Int x = 0; x < level.Width(); ++x) {
      if (level.At(x, y) == WALL) return {x, y};
    }
  }
  return kNoPosition;
}

TEST(SoakInvariants, FreshGameIsSoundAndEachBreakageIsCaught) {
  GameState fresh = NewGameStateWithSeed(42);
  ASSERT_EQ(soak::CheckInvariants(fresh), std::vector<std::string>{});

  struct Case {
    const char* name;
    std::function<void(GameState&)> breakIt;
    const char* expect;  // a piece of the report
  };
  const std::vector<Case> cases = {
      {"player in a wall", [](GameState& g) { Position w = someWall(g); g.Player.X = w.X; g.Player.Y = w.Y; }, "player on WALL"},
      {"player off the map", [](GameState& g) { g.Player.X = -1; }, "off the map"},
      {"too many hit points", [](GameState& g) { g.Player.HitPoints = g.Player.MaxHitPoints + 1; }, "above max"},
      {"alive at zero", [](GameState& g) { g.Player.HitPoints = 0; }, "alive with 0"},
      {"monster in a wall",
       [](GameState& g) { Monster m = someMonster(g); Position w = someWall(g); m.X = w.X; m.Y = w.Y; g.CurrentLevel.Monsters.push_back(m); },
       "stands on WALL"},
      {"dead monster kept", [](GameState& g) { Monster m = someMonster(g); m.HitPoints = 0; g.CurrentLevel.Monsters.push_back(m); }, "dead but still listed"},
      {"two monsters on one cell",
       [](GameState& g) { Monster m = someMonster(g); g.CurrentLevel.Monsters.push_back(m); g.CurrentLevel.Monsters.push_back(m); },
       "shares its cell"},
      {"weapon not in the pack", [](GameState& g) { g.Player.Inventory->Weapon = std::make_shared<Item>(); }, "wielded weapon"},
      {"item in two slots", [](GameState& g) { auto& s = g.Player.Inventory->Slots; s[20] = std::make_shared<Item>(); s[21] = s[20]; }, "two slots"},
      {"cache under the wrong depth", [](GameState& g) { g.levelCache[3] = g.CurrentLevel; }, "says it is depth"},
      {"cache with other stairs",
       [](GameState& g) { Level copy = g.CurrentLevel; copy.StairDown = {1, 1}; g.levelCache[g.CurrentDepth()] = copy; },
       "other stairs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameState gs = fresh;
    c.breakIt(gs);
    auto report = soak::CheckInvariants(gs);
    bool found = false;
    for (const auto& line : report) found = found || line.find(c.expect) != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(report);
  }
}

// A save that loads into another game than the one saved: a wielded weapon that is not
// equipped in any slot is written, but loading links the weapon from the slots only.
TEST(SoakInvariants, SaveRoundTripPassesASoundGameAndCatchesOneThatChangesOnLoad) {
  GameState gs = NewGameStateWithSeed(42);
  EXPECT_EQ(soak::SaveRoundTrip(gs), "");
  auto stray = std::make_shared<Item>();
  stray->Kind = ItemWeapon;
  stray->Name = "stray blade";
  gs.Player.Inventory->Weapon = stray;
  EXPECT_NE(soak::SaveRoundTrip(gs).find("differs at byte"), std::string::npos);
}

}  // namespace
}  // namespace tirn
